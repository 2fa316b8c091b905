"""Small results files in velgo's JSON format, with per-repeat samples, for velgo_results tests."""
import json
import os
import random
import statistics
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.normpath(os.path.join(HERE, "..", "..", "tools", "velgo_results"))
FINE_VERTICES = 4096


def run_tool(*args, tool=None, timeout=120, data_home=None):
    """Runs velgo_results; its default store is under data_home (a test's own directory)."""
    env = dict(os.environ)
    if data_home:
        env["XDG_DATA_HOME"] = data_home
    return subprocess.run(["/usr/bin/python3", tool or TOOL, *args], capture_output=True,
                          text=True, timeout=timeout, env=env)


def postgres_database(name):
    """The URL of a new database NAME on the suite's PostgreSQL server (the ctest fixture sets
    VELGO_TEST_POSTGRES_STATE and VELGO_POSTGRES_TEST_SERVER)."""
    run = subprocess.run(["bash", os.environ["VELGO_POSTGRES_TEST_SERVER"], "database",
                          os.environ["VELGO_TEST_POSTGRES_STATE"], name],
                         capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise RuntimeError(f"no database {name}: {run.stderr}")
    return run.stdout.strip()


ROW_FIGURES = ("fps_spread", "noisy", "ceiling_fps_min", "ceiling_fps_max")


def cell(renderer, k, samples=None, status="ok", reason="", ceiling=200.0, noisy=None):
    """A row of a results file; samples: the FPS of each repeat. noisy (0 or 1) gives the row
    the figures of the repeated benchmark (ceiling name, spread, noisy, ceiling range), as
    velgo writes them now; without it the row is as older velgo wrote it."""
    row = {"renderer": str(renderer), "k": k, "status": status, "reason": reason}
    if noisy is not None:
        row["ceiling"] = "static mesh, fixed lights per vertex" if status == "ok" else None
    names = ("repeats", "frames", "seconds", "fps", "fps_min", "fps_max", "mvps", "mtps",
             "frame_ms_median", "frame_ms_p95", "cpu_ms", "gpu_ms", "ceiling_fps",
             "ceiling_fraction") + (ROW_FIGURES if noisy is not None else ())
    if status != "ok":
        row.update({n: None for n in names})
        if noisy is not None:
            row["samples"] = []
        return row
    fps = statistics.median(samples)
    row.update({"repeats": len(samples), "frames": 30 * len(samples),
                "seconds": sum(30 / s for s in samples), "fps": fps, "fps_min": min(samples),
                "fps_max": max(samples), "mvps": fps * FINE_VERTICES * 1e-6,
                "mtps": fps * 2 * FINE_VERTICES * 1e-6, "frame_ms_median": 1000 / fps,
                "frame_ms_p95": 1100 / fps, "cpu_ms": 500 / fps, "gpu_ms": 400 / fps,
                "ceiling_fps": ceiling, "ceiling_fraction": fps / ceiling})
    if noisy is not None:
        row.update({"fps_spread": (max(samples) - min(samples)) / fps / 2, "noisy": noisy,
                    "ceiling_fps_min": ceiling - 1.5, "ceiling_fps_max": ceiling + 2.25})
    row["samples"] = [{"fps": s, "frame_ms_median": 1000 / s, "frame_ms_p95": 1100 / s,
                       "cpu_ms": 500 / s, "gpu_ms": 400 / s, "ceiling_fps": ceiling}
                      for s in samples]
    return row


def results_document(uuid, date, rows, model_file="models/m.tsm", model_hash="c0ffee01",
                     fine_vertices=FINE_VERTICES, mode="full frames", size=(800, 600),
                     host="bench-a", gl_renderer="llvmpipe (LLVM 15.0.6, 256 bits)",
                     revision="abc123", load=None):
    renderers = ",".join(dict.fromkeys(str(r["renderer"]) for r in rows))
    ks = ",".join(dict.fromkeys(str(r["k"]) for r in rows))
    metadata = {
        "run_uuid": uuid,
        "model": {"file": model_file, "hash": model_hash, "control_vertices": 64,
                  "fine_vertices": fine_vertices, "triangles": 2 * fine_vertices,
                  "coefficients": 16 * fine_vertices, "average_coefficients": 16,
                  "max_coefficients": 16, "zero_coefficients": 0},
        "gl_renderer": gl_renderer, "gl_version": "4.5 (Compatibility Profile) Mesa 22.3.6",
        "gl_vendor": "Mesa", "window": {"width": size[0], "height": size[1]},
        "options": {"renderers": renderers, "k": ks, "repeats": 5, "vertex_bound": False},
        "command_line": "velgo --bench", "date": date, "end_date": date, "host": host,
        "cpu_model": "Test CPU",
        "velgo_version": "1.1.0", "source_revision": revision, "build_type": "Release",
        "compiler": "g++ 12.2.0", "mode": mode}
    if load is not None:
        metadata["load_start"], metadata["load_end"] = load
    return {"metadata": metadata, "interrupted": False, "rows": rows}


def write_json(directory, name, document):
    path = os.path.join(directory, name)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(document, f, indent=1)
    return path


def noisy(rng, centre, n, noise=0.03):
    return [centre * (1 + noise * rng.gauss(0, 1)) for _ in range(n)]


def three_runs(directory, seed=20):
    """Three runs of one model: a baseline, a run 10 % faster in renderer 2, and a run on
    another host where renderer 3 failed; 5 repeats, k = 0, 4, all."""
    rng = random.Random(seed)
    speeds = {"1": 120.0, "2": 300.0, "3": 250.0}
    paths = []
    for i, (host, factor2, broken) in enumerate(
            [("bench-a", 1.0, False), ("bench-a", 1.1, False), ("bench-b", 1.0, True)]):
        rows = []
        for renderer, fps in speeds.items():
            for k, slow in (("0", 1.0), ("4", 0.9), ("all", 0.5)):
                if broken and renderer == "3":
                    rows.append(cell(renderer, k if k == "all" else int(k), status="failed",
                                     reason="init failed: no vertex textures"))
                    continue
                centre = fps * slow * (factor2 if renderer == "2" else 1.0)
                rows.append(cell(renderer, k if k == "all" else int(k), noisy(rng, centre, 5)))
        document = results_document(f"0000000{i + 1}-1111-4222-8333-44445555666{i}",
                                    f"2026-01-0{i + 1}T10:00:00Z", rows, host=host,
                                    revision="abc123" if i < 2 else "def456")
        paths.append(write_json(directory, f"run{i + 1}.json", document))
    return paths
