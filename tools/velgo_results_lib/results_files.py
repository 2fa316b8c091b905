"""Velgo's results files (.csv and .json): read into store rows, and written back from them.

A run is held as the JSON file's metadata object plus its cells; a CSV file's comment lines
map onto the same object, its "<figure>_samples" columns (values separated by ';') onto the
rows' "samples". Files written before runs had a UUID (metadata run_uuid) get one derived
from what identifies the run (date, command line, model, GL renderer, the cells and their
frame counts), so the CSV and the JSON file of one run import as the same run.
"""
import csv
import io
import json
import math
import os
import re
import uuid as uuid_module

MEASURED = (  # the measured columns of a row, in file order, with their CSV format
    ("repeats", "%.0f"), ("frames", "%.0f"), ("seconds", "%.6f"), ("fps", "%.3f"),
    ("fps_min", "%.3f"), ("fps_max", "%.3f"), ("mvps", "%.3f"), ("mtps", "%.3f"),
    ("frame_ms_median", "%.4f"), ("frame_ms_p95", "%.4f"), ("cpu_ms", "%.4f"),
    ("gpu_ms", "%.4f"), ("ceiling_fps", "%.3f"), ("ceiling_fraction", "%.4f"))
# Row figures of the repeated benchmark, written after the measured columns; a store keeps
# them where its cells table has their columns.
EXTRA_MEASURED = (("fps_spread", "%.4f"), ("noisy", "%.0f"), ("ceiling_fps_min", "%.3f"),
                  ("ceiling_fps_max", "%.3f"))
SAMPLE_FIELDS = ("fps", "frame_ms_median", "frame_ms_p95", "cpu_ms", "gpu_ms", "ceiling_fps")
SAMPLE_FORMATS = ("%.3f", "%.4f", "%.4f", "%.4f", "%.4f", "%.3f")  # in the CSV file
# The JSON metadata's leading entries, in velgo's order; the run's own fields follow.
METADATA_ORDER = ("run_uuid", "model", "gl_renderer", "gl_version", "gl_vendor", "window",
                  "options", "command_line", "date", "end_date")
MAX_FILE_BYTES = 256 << 20
MODEL_FIELDS = ("control_vertices", "fine_vertices", "triangles", "coefficients",
                "average_coefficients", "max_coefficients", "zero_coefficients")
# Values that stay text in a CSV file's comments even when they read as numbers.
TEXT_FIELDS = {"renderers", "k", "source_revision", "velgo_version", "host", "cpu_model",
               "compiler", "build_type", "mode", "surface", "uuid", "model_hash", "date",
               "end_date", "run_uuid", "os_release", "kernel", "cpu_governor", "gl_driver",
               "command_line", "gl_renderer", "gl_version", "gl_vendor"}
# A fixed namespace: the derived UUID of a file is the same on every machine.
DERIVED_UUID_NAMESPACE = uuid_module.UUID("6a1f1c8e-3b7d-4e58-9c1a-5d2e7f0b4c93")


class ResultsFileError(Exception):
    """A results file that cannot be read; the message names the file and the place."""


def number(value):
    if value is None or value == "":
        return None
    try:
        x = float(value)
    except (TypeError, ValueError):
        return None
    return x if math.isfinite(x) else None


def typed(name, text):
    if name in TEXT_FIELDS:
        return text
    if text in ("true", "false"):
        return text == "true"
    if re.fullmatch(r"-?\d+", text):
        return int(text)
    if re.fullmatch(r"-?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?", text):
        return float(text)
    return text


def read_results_file(path):
    """The run in a results file: (metadata dict, cells list, run-level dict)."""
    try:
        if os.path.getsize(path) > MAX_FILE_BYTES:
            raise ResultsFileError(f"'{path}' is larger than {MAX_FILE_BYTES >> 20} MiB: not a "
                                   "results file")
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise ResultsFileError(f"cannot read '{path}': {e.strerror}")
    except UnicodeDecodeError as e:
        raise ResultsFileError(f"'{path}' is not UTF-8 text (byte {e.start})")
    lower = path.lower()
    if lower.endswith(".json"):
        return parse_json(text, path)
    if lower.endswith(".csv"):
        return parse_csv(text, path)
    raise ResultsFileError(f"'{path}' is neither a .csv nor a .json results file")


def parse_json(text, path):
    try:
        doc = json.loads(text)
    except ValueError as e:
        raise ResultsFileError(f"'{path}' is not a results file: {e}")
    if not isinstance(doc, dict) or not isinstance(doc.get("rows"), list) \
            or not isinstance(doc.get("metadata", {}), dict):
        raise ResultsFileError(f"'{path}' is not a results file: no metadata object and rows "
                               "list")
    metadata = doc.get("metadata", {})
    for name in ("model", "window", "options"):
        if not isinstance(metadata.get(name, {}), dict):
            raise ResultsFileError(f"'{path}': metadata {name} is not an object")
    cells = []
    for i, row in enumerate(doc["rows"]):
        if not isinstance(row, dict):
            raise ResultsFileError(f"'{path}': row {i + 1} is not an object")
        cells.append(cell_from_row(row, i, path, f"row {i + 1}"))
    return metadata, cells, {"interrupted": doc.get("interrupted") is True}


def parse_csv(text, path):
    metadata = {"model": {}, "window": {}, "options": {}}
    extra = {"interrupted": False}
    table = []
    for line in text.splitlines():
        if line.startswith("#"):
            if line == "# interrupted":
                extra["interrupted"] = True
                continue
            record = next(csv.reader([line[2:]]), [])
            if len(record) == 2:
                put_csv_field(metadata, record[0], record[1])
        elif line.strip():
            table.append(line)
    reader = csv.DictReader(io.StringIO("\n".join(table)))
    rows = list(reader)
    if any(name not in (reader.fieldnames or []) for name in ("renderer", "k", "status", "fps")):
        raise ResultsFileError(f"'{path}' has no renderer, k, status and fps columns")
    cells = []
    for i, row in enumerate(rows):
        where = f"table row {i + 1}"
        row["samples"] = csv_samples(row, path, where)
        cells.append(cell_from_row(row, i, path, where))
    ordered = {name: metadata[name] for name in METADATA_ORDER if name in metadata}
    ordered.update(metadata)
    return ordered, cells, extra


def put_csv_field(metadata, name, value):
    if name == "model_file":
        metadata["model"]["file"] = value
    elif name == "model_hash":
        metadata["model"]["hash"] = value
    elif name in MODEL_FIELDS:
        metadata["model"][name] = typed(name, value)
    elif name in ("window_width", "window_height"):
        metadata["window"][name[len("window_"):]] = typed(name, value)
    elif name.startswith("option "):
        metadata["options"][name[len("option "):]] = typed(name[len("option "):], value)
    else:
        metadata[name] = typed(name, value)


def csv_samples(row, path, where):
    """The repeats of a CSV row, from its "<figure>_samples" columns (';' between repeats)."""
    columns = [(row.get(name + "_samples") or "").split(";") for name in SAMPLE_FIELDS]
    count = max(len(c) for c in columns)
    if count == 1 and not any(c[0] for c in columns):
        return []
    if any(len(c) != count for c in columns):
        raise ResultsFileError(f"'{path}' {where}: the _samples columns list different numbers "
                               "of repeats")
    return [{name: columns[j][i] for j, name in enumerate(SAMPLE_FIELDS)} for i in range(count)]


def cell_from_row(row, index, path, where):
    renderer = str(row.get("renderer") or "")
    k = row.get("k")
    k = "all" if str(k) == "all" else k
    if k != "all":
        value = number(k)
        if value is None or value != int(value) or value < 0:
            raise ResultsFileError(f"'{path}' {where}: k is '{k}', not a count or 'all'")
        k = str(int(value))
    status = str(row.get("status") or "")
    if not renderer or not status:
        raise ResultsFileError(f"'{path}' {where}: no renderer or status")
    cell = {"cell_index": index, "renderer": renderer, "k": k, "status": status,
            "reason": str(row.get("reason") or "") or None}
    for name, _ in MEASURED:
        value = number(row.get(name))
        cell[name] = int(value) if name in ("repeats", "frames") and value is not None else value
    if cell["repeats"] is None:
        cell["repeats"] = 0
    for name, _ in EXTRA_MEASURED:
        if name in row:
            value = number(row.get(name))
            cell[name] = int(value) if name == "noisy" and value is not None else value
    if "ceiling" in row:
        cell["ceiling"] = str(row["ceiling"] or "") if status == "ok" else None
    samples = row.get("samples") or []
    if not isinstance(samples, list):
        raise ResultsFileError(f"'{path}' {where}: samples is not a list")
    cell["samples"] = [{name: number(s.get(name)) for name in SAMPLE_FIELDS}
                       for s in samples if isinstance(s, dict)]
    return cell


def score(cells):
    """Geometric mean of MVPS over the ok cells, as velgo prints it; None without one."""
    logs = [math.log(c["mvps"]) for c in cells if c["status"] == "ok" and (c["mvps"] or 0) > 0]
    return math.exp(sum(logs) / len(logs)) if logs else None


def derived_uuid(metadata, cells):
    model = metadata.get("model", {})
    identity = [metadata.get("date"), metadata.get("command_line"), metadata.get("gl_renderer"),
                [model.get(n) for n in ("control_vertices", "fine_vertices", "triangles")],
                [[c["renderer"], c["k"], c["status"], c["repeats"], c["frames"]] for c in cells]]
    return str(uuid_module.uuid5(DERIVED_UUID_NAMESPACE, json.dumps(identity)))


def optional_text(value):
    return None if value is None or value == "" else str(value)


def run_row(metadata, cells, extra):
    """The runs row of a run read from a file."""
    model = metadata.get("model") or {}
    window = metadata.get("window") or {}
    options = metadata.get("options") or {}
    run_uuid = str(metadata.get("run_uuid") or derived_uuid(metadata, cells))
    started = str(metadata.get("date") or "")
    ended = str(metadata.get("end_date") or started)

    def count(name):
        value = number(model.get(name))
        return int(value) if value is not None else 0

    return {
        "uuid": run_uuid.lower(), "started_at": started, "ended_at": ended,
        "interrupted": 1 if extra.get("interrupted") else 0, "score": score(cells),
        "cells_ok": sum(c["status"] == "ok" for c in cells), "cells_total": len(cells),
        "model_hash": str(model.get("hash") or ""),
        "model_file": str(model.get("file") or ""),
        "control_vertices": count("control_vertices"), "fine_vertices": count("fine_vertices"),
        "triangles": count("triangles"), "coefficients": count("coefficients"),
        "renderers": str(options.get("renderers", "")), "k_values": str(options.get("k", "")),
        "mode": str(metadata.get("mode") or ""),
        "width": int(number(window.get("width")) or 0),
        "height": int(number(window.get("height")) or 0),
        "gl_renderer": str(metadata.get("gl_renderer") or ""),
        "gl_version": str(metadata.get("gl_version") or ""),
        "gl_vendor": str(metadata.get("gl_vendor") or ""),
        "cpu_model": str(metadata.get("cpu_model") or ""),
        "host": metadata.get("host"),
        "os_release": optional_text(metadata.get("os_release")),
        "kernel": optional_text(metadata.get("kernel")),
        "memory_bytes": int(number(metadata.get("memory_bytes")) or 0) or None,
        "cpu_governor": optional_text(metadata.get("cpu_governor")),
        "gl_driver": optional_text(metadata.get("gl_driver")),
        "surface": optional_text(metadata.get("surface")),
        "velgo_version": str(metadata.get("velgo_version") or ""),
        "build_type": str(metadata.get("build_type") or ""),
        "compiler": str(metadata.get("compiler") or ""),
        "source_revision": str(metadata.get("source_revision") or ""),
        "metadata_json": json.dumps(metadata, ensure_ascii=False),
    }


def has_row_figures(cells):
    """Whether the run's rows carry the repeated benchmark's figures (EXTRA_MEASURED and the
    ceiling's name). A store holds NULL there for runs recorded before them; an ok row that
    has them always has its noisy flag."""
    ok = [c for c in cells if c["status"] == "ok"]
    if ok:
        return any(c.get("noisy") is not None for c in ok)
    return any("noisy" in c for c in cells)


# Writing: the formats velgo writes.

def metadata_number(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return "%.9g" % value if math.isfinite(value) else ""
    return None


def csv_field(text):
    if not re.search(r'[,"\r\n]', text):
        return text
    return '"' + text.replace('"', '""') + '"'


def csv_comment(name, value):
    text = metadata_number(value)
    if text is None:
        text = "" if value is None else str(value)
    text = text.replace("\r", " ").replace("\n", " ")
    return f"# {csv_field(name)},{csv_field(text)}\n"


def with_run_uuid(run):
    """The run's metadata, with its UUID first (a file written before UUIDs gets its own)."""
    metadata = json.loads(run["metadata_json"])
    if metadata.get("run_uuid") != run["uuid"]:
        metadata = {"run_uuid": run["uuid"], **{k: v for k, v in metadata.items()
                                                if k != "run_uuid"}}
    return metadata


def format_csv(run, cells):
    metadata = with_run_uuid(run)
    model = metadata.get("model") or {}
    window = metadata.get("window") or {}
    out = csv_comment("run_uuid", run["uuid"])
    out += csv_comment("model_file", model.get("file", ""))
    if "hash" in model:
        out += csv_comment("model_hash", model["hash"])
    for name in MODEL_FIELDS:
        value = model.get(name)
        if name == "average_coefficients" and isinstance(value, (int, float)):
            value = "%.6f" % value
        out += csv_comment(name, value)
    for name in ("gl_renderer", "gl_version", "gl_vendor"):
        out += csv_comment(name, metadata.get(name, ""))
    out += csv_comment("window_width", window.get("width"))
    out += csv_comment("window_height", window.get("height"))
    out += csv_comment("command_line", metadata.get("command_line", ""))
    out += csv_comment("date", metadata.get("date", ""))
    if "end_date" in metadata:
        out += csv_comment("end_date", metadata["end_date"])
    for name, value in (metadata.get("options") or {}).items():
        out += csv_comment("option " + name, value)
    for name, value in metadata.items():
        if name not in METADATA_ORDER:
            out += csv_comment(name, value)
    ceiling = has_row_figures(cells)
    extras = list(EXTRA_MEASURED) if ceiling else []
    columns = [name for name, _ in MEASURED + tuple(extras)] + (["ceiling"] if ceiling else [])
    out += ("renderer,k,status,reason," + ",".join(columns) + ","
            + ",".join(name + "_samples" for name in SAMPLE_FIELDS) + "\n")
    for cell in cells:
        ok = cell["status"] == "ok"
        figures = [(fmt % cell[name]) if ok and cell.get(name) is not None else ""
                   for name, fmt in MEASURED + tuple(extras)]
        if ceiling:
            figures.append(csv_field(cell.get("ceiling") or "") if ok else "")
        samples = [";".join("" if s[name] is None else fmt % s[name] for s in cell["samples"])
                   if ok else "" for name, fmt in zip(SAMPLE_FIELDS, SAMPLE_FORMATS)]
        out += ",".join([csv_field(cell["renderer"]), cell["k"], cell["status"],
                         csv_field(cell["reason"] or "")] + figures + samples) + "\n"
    if run["interrupted"]:
        out += "# interrupted\n"
    return out


def json_number(value):
    return "%.9g" % value if value is not None and math.isfinite(value) else "null"


def json_value(value):
    text = metadata_number(value)
    return text if text is not None else json.dumps(value, ensure_ascii=False)


def format_json(run, cells):
    metadata = with_run_uuid(run)
    lines = []
    for name, value in metadata.items():
        if isinstance(value, dict):
            inner = ", ".join(f"{json.dumps(k)}: {json_value(v)}" for k, v in value.items())
            lines.append(f"    {json.dumps(name)}: {{{inner}}}")
        else:
            lines.append(f"    {json.dumps(name)}: {json_value(value)}")
    out = '{\n  "metadata": {\n'
    out += ",\n".join(lines) + "\n  },\n"
    out += '  "interrupted": ' + ("true" if run["interrupted"] else "false") + ',\n  "rows": ['
    rows = []
    known = has_row_figures(cells)
    extras = [n for n, _ in EXTRA_MEASURED] if known else []
    for cell in cells:
        ok = cell["status"] == "ok"
        k = '"all"' if cell["k"] == "all" else cell["k"]
        text = (f'\n    {{"renderer": {json.dumps(cell["renderer"])}, "k": {k}, '
                f'"status": {json.dumps(cell["status"])}, '
                f'"reason": {json.dumps(cell["reason"] or "", ensure_ascii=False)}')
        if known:
            text += ', "ceiling": ' + (json.dumps(cell["ceiling"] or "", ensure_ascii=False) if ok else "null")
        for name in [n for n, _ in MEASURED] + extras:
            text += f', "{name}": ' + json_number(cell.get(name) if ok else None)
        text += ', "samples": [' + ", ".join(
            "{" + ", ".join(f'"{n}": {json_number(s[n])}' for n in SAMPLE_FIELDS) + "}"
            for s in (cell["samples"] if ok else [])) + "]"
        rows.append(text + "}")
    out += ",".join(rows) + ("\n  ]\n}\n" if rows else "]\n}\n")
    return out
