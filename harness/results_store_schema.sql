-- The results store: every benchmark run, its cells and the per-repeat samples.
-- One file for every reader and writer (velgo's SQLite and PostgreSQL writers, velgo_results).
-- Portable SQL only (runs on SQLite 3.40 and PostgreSQL 15). Sections start with a line
-- "-- version N"; a store at version V gets every section above V applied, in order, in one
-- transaction, and its version is then N (SQLite: PRAGMA user_version too). A store newer
-- than the newest section here is refused, never downgraded.

-- version 1
CREATE TABLE store_version (
  version INTEGER NOT NULL
);
INSERT INTO store_version (version) VALUES (0);

CREATE TABLE runs (
  uuid TEXT PRIMARY KEY,              -- RFC 4122 version 4, lower case
  started_at TEXT NOT NULL,           -- ISO 8601 UTC, "YYYY-MM-DDTHH:MM:SSZ"
  ended_at TEXT NOT NULL,
  interrupted INTEGER NOT NULL,       -- 0 or 1
  score DOUBLE PRECISION,             -- NULL when no cell was ok
  cells_ok INTEGER NOT NULL,
  cells_total INTEGER NOT NULL,
  -- what two runs are compared on
  model_hash TEXT NOT NULL,           -- "xxh3-64:" and 16 hex digits: the model as read, not its path
  model_file TEXT NOT NULL,
  control_vertices BIGINT NOT NULL,
  fine_vertices BIGINT NOT NULL,
  triangles BIGINT NOT NULL,
  coefficients BIGINT NOT NULL,
  renderers TEXT NOT NULL,            -- the matrix: renderer keys, as in the results files
  k_values TEXT NOT NULL,             -- the matrix: k values, as in the results files
  mode TEXT NOT NULL,                 -- the bench mode name, as in the results files
  width INTEGER NOT NULL,
  height INTEGER NOT NULL,
  gl_renderer TEXT NOT NULL,
  gl_version TEXT NOT NULL,
  gl_vendor TEXT NOT NULL,
  cpu_model TEXT NOT NULL,
  host TEXT,                          -- NULL with --anonymous
  os_release TEXT,                    -- /etc/os-release PRETTY_NAME, "unknown" where not told
  kernel TEXT,                        -- "Linux 6.1.0-18-amd64 x86_64"
  memory_bytes BIGINT,                -- total RAM
  cpu_governor TEXT,                  -- CPU frequency governor, "unknown" where not told
  gl_driver TEXT,                     -- the driver's version as GL_VERSION gives it
  surface TEXT,                       -- "window", or "off-screen, " and the EGL device or platform
  velgo_version TEXT NOT NULL,
  build_type TEXT NOT NULL,
  compiler TEXT NOT NULL,
  source_revision TEXT NOT NULL,
  metadata_json TEXT NOT NULL         -- the whole metadata object of the JSON results file
);

CREATE TABLE cells (
  run_uuid TEXT NOT NULL REFERENCES runs (uuid) ON DELETE CASCADE,
  cell_index INTEGER NOT NULL,        -- 0-based, in the order of the run's table
  renderer TEXT NOT NULL,             -- the renderer's key
  k TEXT NOT NULL,                    -- a number or "all", as in the results files
  status TEXT NOT NULL,               -- ok, skipped, unsupported or failed
  reason TEXT,
  repeats INTEGER NOT NULL,
  frames BIGINT,
  seconds DOUBLE PRECISION,
  fps DOUBLE PRECISION,
  fps_min DOUBLE PRECISION,
  fps_max DOUBLE PRECISION,
  mvps DOUBLE PRECISION,
  mtps DOUBLE PRECISION,
  frame_ms_median DOUBLE PRECISION,
  frame_ms_p95 DOUBLE PRECISION,
  cpu_ms DOUBLE PRECISION,
  gpu_ms DOUBLE PRECISION,
  ceiling_fps DOUBLE PRECISION,
  ceiling_fraction DOUBLE PRECISION,
  PRIMARY KEY (run_uuid, cell_index)
);

CREATE TABLE samples (
  run_uuid TEXT NOT NULL,
  cell_index INTEGER NOT NULL,
  repeat_index INTEGER NOT NULL,      -- 0-based
  fps DOUBLE PRECISION,
  frame_ms_median DOUBLE PRECISION,
  frame_ms_p95 DOUBLE PRECISION,
  cpu_ms DOUBLE PRECISION,
  gpu_ms DOUBLE PRECISION,
  ceiling_fps DOUBLE PRECISION,
  PRIMARY KEY (run_uuid, cell_index, repeat_index),
  FOREIGN KEY (run_uuid, cell_index) REFERENCES cells (run_uuid, cell_index) ON DELETE CASCADE
);

CREATE INDEX runs_by_start ON runs (started_at);

-- version 2
-- The row figures of the repeated benchmark, as in the results files: NULL in the cells of
-- runs recorded before them, and (as every measurement) in cells that are not ok.
ALTER TABLE cells ADD COLUMN ceiling TEXT;                  -- what the ceiling draws
ALTER TABLE cells ADD COLUMN fps_spread DOUBLE PRECISION;   -- robust relative spread of the FPS
ALTER TABLE cells ADD COLUMN noisy INTEGER;                 -- 0 or 1: spread above the target
ALTER TABLE cells ADD COLUMN ceiling_fps_min DOUBLE PRECISION;
ALTER TABLE cells ADD COLUMN ceiling_fps_max DOUBLE PRECISION;
