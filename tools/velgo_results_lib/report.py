"""One self-contained HTML page on runs: metadata side by side, charts, the comparison.

The charts are SVG drawn by matplotlib and put inline, so the page needs no script and no
network: it opens offline, prints, and its figures are the store's. The page forbids every
fetch (Content-Security-Policy), so a stray reference would show as an error, not a request.
"""
import html
import io
import json
import re

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402

from . import compare  # noqa: E402

TECHNIQUES = {"1": "CPU buffer", "2": "GLSL attributes", "3": "GLSL vertex textures",
              "4": "CPU full stencils", "5": "transform feedback", "6": "ARB program",
              "7": "compute shader"}
COLOURS = {"1": "#1f77b4", "2": "#d62728", "3": "#2ca02c", "4": "#ff7f0e", "5": "#e377c2",
           "6": "#9467bd", "7": "#17becf"}
RUN_FIELDS = (
    ("uuid", "UUID"), ("started_at", "started"), ("ended_at", "ended"),
    ("interrupted", "interrupted"), ("host", "host"), ("gl_renderer", "GL renderer"),
    ("gl_version", "GL version"), ("gl_vendor", "GL vendor"), ("cpu_model", "CPU"),
    ("model_file", "model file"), ("model_hash", "model content hash"),
    ("control_vertices", "control vertices"), ("fine_vertices", "fine vertices"),
    ("triangles", "triangles"), ("coefficients", "coefficients"), ("renderers", "renderers"),
    ("k_values", "k"), ("mode", "mode"), ("width", "width"), ("height", "height"),
    ("velgo_version", "velgo version"), ("build_type", "build type"), ("compiler", "compiler"),
    ("source_revision", "source revision"), ("cells_ok", "cells ok"),
    ("cells_total", "cells"), ("score", "score"))
COMPARED = {f for _, fields in compare.COMPARED_ON for f in fields}
# Metadata entries shown above as run fields.
SHOWN = {"model.file", "model.hash", "model.control_vertices", "model.fine_vertices",
         "model.triangles", "model.coefficients", "gl_renderer", "gl_version", "gl_vendor",
         "window.width", "window.height", "options.renderers", "options.k", "date", "host",
         "cpu_model", "velgo_version", "source_revision", "build_type", "compiler", "mode",
         "uuid", "started_at", "ended_at"}

STYLE = """
body { font: 14px/1.4 sans-serif; margin: 1.5em auto; max-width: 1200px; color: #222; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; margin-top: 2em; }
table { border-collapse: collapse; margin: 0.5em 0; }
td, th { border: 1px solid #ccc; padding: 2px 6px; text-align: left; vertical-align: top; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
tr.differs td, tr.differs th { background: #fff3b0; }
tr.differs.compared td, tr.differs.compared th { background: #ffc9c9; }
tr.changed td { background: #ffe0e0; font-weight: bold; }
.status-failed { color: #b00020; font-weight: bold; }
.status-unsupported, .status-skipped { color: #8a6d00; font-weight: bold; }
.charts { display: flex; flex-wrap: wrap; gap: 1em; }
figure.chart { margin: 0; } figure.chart svg { width: 560px; height: auto; }
figcaption { font-size: 0.9em; color: #555; }
p.note { color: #555; }
"""


def esc(value):
    return html.escape("" if value is None else str(value))


def k_order(keys, all_count):
    numbers = sorted({int(k) for k in keys if k != "all"})
    ordered = [str(k) for k in numbers] + (["all"] if "all" in keys else [])
    labels = [f"all ({all_count})" if k == "all" and all_count else k for k in ordered]
    return ordered, labels


def repeat_values(cell, what):
    """The per-repeat values of MVPS or of the ceiling fraction; [] without samples."""
    values = []
    for s in cell["samples"]:
        if s.get("fps") is None:
            continue
        if what == "mvps" and cell["fps"] and cell["mvps"] is not None:
            values.append(s["fps"] * cell["mvps"] / cell["fps"])
        elif what == "ceiling_fraction" and s.get("ceiling_fps"):
            values.append(s["fps"] / s["ceiling_fps"])
    return values


def chart(chart_id, run, cells, what, title, ylabel):
    """An inline SVG of what against k, one line per renderer; error bars span the repeats."""
    plt.rcParams["svg.hashsalt"] = "velgo-" + chart_id
    plt.rcParams["svg.fonttype"] = "path"
    ks, labels = k_order({c["k"] for c in cells}, run["control_vertices"])
    x_of = {k: i for i, k in enumerate(ks)}
    fig, ax = plt.subplots(figsize=(7, 4.2))
    drawn = 0
    for renderer in sorted({c["renderer"] for c in cells}):
        mine = [c for c in cells if c["renderer"] == renderer]
        ok = sorted((c for c in mine if c["status"] == "ok" and c[what] is not None),
                    key=lambda c: x_of[c["k"]])
        name = f"{renderer} {TECHNIQUES.get(renderer, 'renderer ' + renderer)}"
        colour = COLOURS.get(renderer, "#7f7f7f")
        if ok:
            xs = [x_of[c["k"]] for c in ok]
            ys = [c[what] for c in ok]
            low, high = [], []
            for c, y in zip(ok, ys):
                values = repeat_values(c, what)
                if not values and what == "mvps" and c["fps"] and c["fps_min"] is not None:
                    values = [c["fps_min"] * c["mvps"] / c["fps"],
                              c["fps_max"] * c["mvps"] / c["fps"]]
                low.append(max(0.0, y - min(values)) if values else 0.0)
                high.append(max(0.0, max(values) - y) if values else 0.0)
            bars = ax.errorbar(xs, ys, yerr=[low, high], color=colour, marker="o", linewidth=2,
                               capsize=4, label=name)
            bars.lines[0].set_gid(f"{chart_id}-series-{renderer}")
            drawn += 1
        bad = [c for c in mine if c["status"] in ("failed", "unsupported")]
        if bad:
            points = ax.plot([x_of[c["k"]] for c in bad], [0] * len(bad), linestyle="none",
                             marker="x", markersize=11, markeredgewidth=3, color=colour,
                             label=f"{name}: " + "/".join(sorted({c['status'] for c in bad})),
                             clip_on=False)
            points[0].set_gid(f"{chart_id}-bad-{renderer}")
    ax.set_xticks(range(len(ks)), labels)
    ax.set_xlabel("k (animated control vertices, evenly spaced)")
    ax.set_ylabel(ylabel)
    ax.set_title(title)
    ax.set_ylim(bottom=0)
    ax.grid(True, alpha=0.4)
    if drawn or ax.get_legend_handles_labels()[0]:
        ax.legend(fontsize=8, loc="best")
    buffer = io.StringIO()
    fig.savefig(buffer, format="svg", metadata={"Date": None}, bbox_inches="tight")
    plt.close(fig)
    svg = buffer.getvalue()
    svg = svg[svg.index("<svg"):]
    svg = re.sub(r"<metadata>.*?</metadata>", "", svg, flags=re.S)
    return (f'<figure class="chart" data-chart="{chart_id}" data-series="{drawn}">{svg}'
            f"<figcaption>{esc(title)}</figcaption></figure>")


def metadata_rows(runs):
    rows = []
    for field, label in RUN_FIELDS:
        values = [run[field] for run in runs]
        if field == "score":
            values = ["-" if v is None else f"{v:.3f}" for v in values]
        rows.append((label, field in COMPARED, [esc(v) for v in values]))
    extra = [json.loads(run["metadata_json"]) for run in runs]
    names = []
    for meta in extra:
        for name, value in flatten(meta):
            if name not in names:
                names.append(name)
    flat = [dict(flatten(meta)) for meta in extra]
    for name in names:
        if name not in SHOWN:
            rows.append((name, False, [esc(f.get(name, "")) for f in flat]))
    out = ['<table class="runs"><tr><th></th>'
           + "".join(f"<th>run {run['number']}</th>" for run in runs) + "</tr>"]
    for label, compared, values in rows:
        classes = []
        if len(set(values)) > 1:
            classes.append("differs")
            if compared:
                classes.append("compared")
        attr = f' class="{" ".join(classes)}"' if classes else ""
        out.append(f"<tr{attr}><th>{esc(label)}</th>"
                   + "".join(f"<td>{v}</td>" for v in values) + "</tr>")
    out.append("</table>")
    return "\n".join(out)


def flatten(meta, prefix=""):
    for name, value in meta.items():
        if isinstance(value, dict):
            yield from flatten(value, f"{prefix}{name}.")
        else:
            yield prefix + name, value


def comparison_tables(c):
    out = []
    level = f"{100 * c.confidence:g} %"
    for run in c.runs:
        out.append(f"<h3>Run {run['number']} against run {c.base['number']}</h3>")
        out.append(f'<table class="comparison" data-run="{run["number"]}" '
                   f'data-base="{c.base["number"]}"><tr><th>renderer</th><th>k</th>'
                   "<th>repeats</th><th>base FPS</th><th>FPS</th><th>ratio</th>"
                   f"<th>{level} interval</th><th>mark</th></tr>")
        for key in c.keys:
            change = c.changes.get((run["uuid"], key))
            if change is None:
                continue
            a, b = c.cell(c.base, key), c.cell(run, key)
            repeats = (f"{len(compare.cell_fps_samples(a))}/"
                       f"{len(compare.cell_fps_samples(b))}")
            interval = compare.format_interval(change)
            why = f' title="{esc(change.why)}"' if change.why else ""
            out.append(
                f'<tr class="cell{" changed" if change.marked else ""}" '
                f'data-renderer="{esc(key[0])}" data-k="{esc(key[1])}" '
                f'data-occurrence="{key[2]}"><td>{esc(key[0])}</td><td>{esc(key[1])}</td>'
                f'<td class="num">{repeats}</td><td class="num base-fps">{a["fps"]:.3f}</td>'
                f'<td class="num fps">{b["fps"]:.3f}</td>'
                f'<td class="num ratio">{compare.format_ratio(change.ratio)}</td>'
                f'<td class="interval"{why}>{interval}</td>'
                f'<td class="mark">{"*" if change.marked else ""}</td></tr>')
        out.append("</table>")
        compared = sum(1 for k in c.keys if (run["uuid"], k) in c.changes)
        out.append(f"<p>Changed: {len(c.marked(run))} of {compared} cells, marked * (the "
                   "interval excludes 1 "
                   f"and the ratio is beyond the {100 * c.noise_floor:g} % noise floor)"
                   f"{esc(compare.chance_text(c, run))}.</p>")
    noisy = c.noisy_text()
    if noisy:
        out.append(f'<p class="noisy">{esc(noisy)}</p>')
    return "\n".join(out)


def partial_table(c):
    if not c.partial:
        return "<p>Every run measured every cell ok.</p>"
    out = ['<table class="partial"><tr><th>cell</th>'
           + "".join(f"<th>run {r['number']}</th>" for r in c.all_runs) + "</tr>"]
    for key in c.partial:
        cells = []
        for r in c.all_runs:
            cell = c.cell(r, key)
            status = "missing" if cell is None else cell["status"]
            reason = "" if cell is None or not cell["reason"] else f": {esc(cell['reason'])}"
            cells.append(f'<td class="status-{esc(status)}">{esc(status)}{reason}</td>')
        out.append(f"<tr><th>{esc(compare.key_text(key))}</th>{''.join(cells)}</tr>")
    out.append("</table>")
    return "\n".join(out)


def render(c):
    runs = c.all_runs
    text = io.StringIO()
    compare.write_text(c, text) if c.runs else None
    summary = text.getvalue().split("\n\n")[0] if c.runs else ""
    parts = ["<!DOCTYPE html>", '<html lang="en"><head><meta charset="utf-8">',
             '<meta http-equiv="Content-Security-Policy" content="default-src \'none\'; '
             "style-src 'unsafe-inline'; img-src data:\">",
             f"<title>Velgo results: runs {', '.join(str(r['number']) for r in runs)}</title>",
             f"<style>{STYLE}</style></head><body>",
             f"<h1>Velgo results: run{'s' if len(runs) > 1 else ''} "
             f"{', '.join(str(r['number']) for r in runs)}</h1>"]
    if summary:
        parts.append('<pre class="summary">' + esc(summary) + "</pre>")
    parts.append("<h2>Runs</h2>")
    parts.append('<p class="note">Rows that differ between runs are highlighted; red where the '
                 "runs then do not compare.</p>")
    parts.append(metadata_rows(runs))
    parts.append("<h2>MVPS against k</h2>")
    parts.append('<p class="note">Error bars span the repeats of each cell; a cross on the axis '
                 "is a failed or unsupported cell.</p>")
    parts.append('<div class="charts">')
    for r in runs:
        cells = [cell for key, cell in c.cells[r["uuid"]].items()]
        parts.append(chart(f"mvps-run-{r['number']}", r, cells, "mvps",
                           f"MVPS, run {r['number']} ({r['gl_renderer']})",
                           "MVPS (million fine vertices per second)"))
    parts.append("</div><h2>Fraction of the ceiling</h2>")
    parts.append('<p class="note">Each cell\'s FPS over the FPS of the static mesh (the '
                 "ceiling), per repeat.</p><div class=\"charts\">")
    for r in runs:
        cells = [cell for key, cell in c.cells[r["uuid"]].items()]
        parts.append(chart(f"ceiling-run-{r['number']}", r, cells, "ceiling_fraction",
                           f"Fraction of the ceiling, run {r['number']}", "cell FPS / ceiling FPS"))
    parts.append("</div><h2>Comparison</h2>")
    if c.runs:
        parts.append(f'<p class="note">Ratio of the median FPS with its {100 * c.confidence:g} % '
                     "interval: Hodges-Lehmann for a shift of log FPS, from the exact "
                     "Mann-Whitney distribution. Too few repeats (3 against 3) give no interval "
                     "and no mark.</p>")
        parts.append(comparison_tables(c))
        score_line = text.getvalue().strip().splitlines()
        parts.append("<p class=\"score\">" + esc(next(
            (line for line in score_line if line.startswith("Common score")), "")) + "</p>")
    else:
        parts.append("<p>One run: nothing to compare.</p>")
    parts.append("<h2>Cells not measured ok by every run</h2>")
    parts.append(partial_table(c))
    parts.append("</body></html>\n")
    return "\n".join(parts)
