// Keeps the renderer library non-empty until the first renderer lands.
