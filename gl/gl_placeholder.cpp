// Keeps the GL library non-empty until the first wrapper lands.
