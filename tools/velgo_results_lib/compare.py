"""Runs compared against a baseline: comparability, the change of every cell, a common score."""
import json
import math

from . import statistics

# What two runs must share for their figures to compare, with a name for a message.
COMPARED_ON = (
    ("model content", ("model_hash",)),
    ("model counts", ("control_vertices", "fine_vertices", "triangles", "coefficients")),
    ("matrix", ("renderers", "k_values")),
    ("mode", ("mode",)),
    ("size", ("width", "height")),
)
# Told for the record: these differ between runs that still compare.
ALSO_SHOWN = ("host", "gl_renderer", "gl_version", "gl_vendor", "cpu_model", "velgo_version",
              "build_type", "compiler", "source_revision")


def cell_keys(cells):
    """(renderer, k, occurrence) per cell: a k listed twice in a matrix is two cells."""
    seen = {}
    keys = []
    for c in cells:
        key = (c["renderer"], c["k"])
        seen[key] = seen.get(key, 0) + 1
        keys.append(key + (seen[key],))
    return keys


def cell_fps_samples(cell):
    samples = [s["fps"] for s in cell["samples"] if s.get("fps") is not None]
    return samples


def differences(base, run):
    """[(what, text)] for each way run does not compare with base."""
    found = []
    for what, fields in COMPARED_ON:
        if what == "model content" and (not base["model_hash"] or not run["model_hash"]):
            continue
        differing = [f for f in fields if base[f] != run[f]]
        if differing:
            found.append((what, "; ".join(f"{f} {base[f]!r} against {run[f]!r}"
                                          for f in differing)))
    return found


def load_range(run):
    """(load at the start, load at the end) of a run as its metadata gives them, or None."""
    try:
        metadata = json.loads(run.get("metadata_json") or "{}")
        low, high = float(metadata["load_start"]), float(metadata["load_end"])
    except (ValueError, KeyError, TypeError):
        return None
    return None if math.isnan(low) or math.isnan(high) else (low, high)


def busier_runs(runs):
    """The runs whose machine was plainly busier than the quietest run's: a mean load above
    twice the quietest one's plus one core. Such a run can be slower for that alone."""
    loads = {r["uuid"]: load_range(r) for r in runs}
    known = [sum(v) / 2 for v in loads.values() if v]
    if len(known) < 2:
        return []
    quietest = min(known)
    return [r for r in runs if loads[r["uuid"]] and
            sum(loads[r["uuid"]]) / 2 > 2 * quietest + 1]


class Comparison:
    def __init__(self, store, base, runs, confidence=0.95, noise_floor=0.02):
        self.base, self.runs = base, runs
        self.confidence, self.noise_floor = confidence, noise_floor
        self.all_runs = [base] + runs
        self.cells = {}
        order = []
        for run in self.all_runs:
            cells = store.cells(run["uuid"])
            self.cells[run["uuid"]] = dict(zip(cell_keys(cells), cells))
            order += [k for k in self.cells[run["uuid"]] if k not in order]
        self.keys = order
        self.not_comparable = {r["uuid"]: differences(base, r) for r in runs}
        self.unhashed = [r for r in self.all_runs if not r["model_hash"]]
        self.busier = busier_runs(self.all_runs)
        self.also_differs = [f for f in ALSO_SHOWN
                             if len({str(r[f]) for r in self.all_runs}) > 1]
        self.changes = {}
        for run in runs:
            for key in self.keys:
                a = self.cells[base["uuid"]].get(key)
                b = self.cells[run["uuid"]].get(key)
                if a and b and a["status"] == "ok" and b["status"] == "ok":
                    self.changes[(run["uuid"], key)] = self._change(a, b)
        self.common = [k for k in self.keys
                       if all(self.ok(r, k) for r in self.all_runs)]
        self.partial = [k for k in self.keys if k not in self.common]

    def _change(self, a, b):
        sa, sb = cell_fps_samples(a), cell_fps_samples(b)
        if sa and sb:
            return statistics.compare_samples(sa, sb, self.confidence, self.noise_floor)
        ratio = b["fps"] / a["fps"] if a["fps"] and b["fps"] else None
        return statistics.Change(ratio, None, None, None, False, "no per-repeat samples")

    def cell(self, run, key):
        return self.cells[run["uuid"]].get(key)

    def ok(self, run, key):
        c = self.cell(run, key)
        return c is not None and c["status"] == "ok" and (c["mvps"] or 0) > 0

    def common_score(self, run):
        """Geometric mean of MVPS over the cells every compared run measured ok."""
        if not self.common:
            return None
        logs = [math.log(self.cell(run, k)["mvps"]) for k in self.common]
        return math.exp(sum(logs) / len(logs))

    def marked(self, run):
        return [k for k in self.keys if (run["uuid"], k) in self.changes
                and self.changes[(run["uuid"], k)].marked]

    def chance_marks(self, run):
        """How many of run's compared cells chance alone would mark, at most, if nothing had
        changed: each interval misses a true ratio of 1 with probability 1 - its level."""
        return sum(1.0 - ch.achieved for (uuid, _), ch in self.changes.items()
                   if uuid == run["uuid"] and ch.achieved is not None)

    def noisy(self, run):
        """(noisy, ok): run's ok cells still noisy at the end of their rounds (velgo's spread
        target), and its ok cells; noisy is None when the run does not say."""
        ok = [c for c in self.cells[run["uuid"]].values() if c["status"] == "ok"]
        flags = [c.get("noisy") for c in ok]
        if not ok or all(f is None for f in flags):
            return None, len(ok)
        return sum(1 for f in flags if f), len(ok)

    def noisy_text(self):
        """A sentence on the runs with noisy cells, or None when none has any."""
        parts = []
        for run in self.all_runs:
            noisy, ok = self.noisy(run)
            if noisy:
                parts.append(f"run {run['number']} {noisy} of {ok}")
        if not parts:
            return None
        return ("Noisy: cells whose repeats were still spread beyond velgo's target at the end "
                "of their rounds: " + ", ".join(parts) + ". Their intervals are wide; velgo "
                "--bench-repeats auto adds rounds until the repeats settle.")

    def too_few_repeats(self):
        return any(c.why and "interval" in c.why for c in self.changes.values())


def describe_cell(cell):
    if cell is None:
        return "missing"
    if cell["status"] == "ok":
        return "ok"
    return cell["status"] + (f" ({cell['reason']})" if cell["reason"] else "")


def key_text(key):
    renderer, k, occurrence = key
    return f"renderer {renderer}, k = {k}" + (f" (#{occurrence})" if occurrence > 1 else "")


def run_title(run):
    host = run["host"] or "anonymous host"
    return (f"run {run['number']} ({run['uuid'][:8]}, {run['started_at']}, {host}, "
            f"{run['gl_renderer']})")


def format_ratio(value):
    return "-" if value is None else f"{value:.3f}"


def format_bound(value):
    """A bound of the interval to 3 decimals, with more where 3 would round a bound on one
    side of 1 onto 1: a marked cell must never show an interval that seems to hold 1."""
    for digits in range(3, 10):
        text = f"{value:.{digits}f}"
        if value == 1.0 or (float(text) > 1.0) == (value > 1.0) and float(text) != 1.0:
            return text
    return text


def format_interval(change):
    if change.low is None:
        return "none" if change.why and "interval" in change.why else "no samples"
    return f"[{format_bound(change.low)}, {format_bound(change.high)}]"


def chance_text(comparison, run):
    """The end of the "Changed:" sentence: how many marks chance alone would give if nothing
    had changed; empty when no cell has an interval."""
    expected = comparison.chance_marks(run)
    if not any(uuid == run["uuid"] and ch.achieved is not None
               for (uuid, _), ch in comparison.changes.items()):
        return ""
    return f"; with no change at all, chance alone would mark at most about {expected:.2g}"


def write_text(comparison, out):
    c = comparison
    level = f"{100 * c.confidence:g} %"
    out.write(f"Baseline: {run_title(c.base)}\n")
    for run in c.runs:
        out.write(f"Compared: {run_title(run)}\n")
    for run in c.runs:
        found = c.not_comparable[run["uuid"]]
        if found:
            out.write(f"Not comparable: run {run['number']} differs from the baseline in "
                      + "; ".join(f"{what} ({text})" for what, text in found) + "\n")
    if not any(c.not_comparable.values()):
        out.write("Comparable: the same model content and counts, matrix, mode and size.\n")
    for run in c.unhashed:
        out.write(f"Note: run {run['number']} has no model content hash (an older results "
                  "file); its model is compared on its counts only.\n")
    if c.also_differs:
        out.write("Also differs: " + ", ".join(c.also_differs) + ".\n")
    loads = [(r, load_range(r)) for r in c.all_runs]
    if any(v for _, v in loads):
        out.write("Load average (start to end): " + "; ".join(
            f"run {r['number']} " + (f"{v[0]:.1f} to {v[1]:.1f}" if v else "not recorded")
            for r, v in loads) + ".\n")
    for run in c.busier:
        out.write(f"Note: the machine was much busier during run {run['number']}; its figures "
                  "may differ for that alone.\n")
    for run in c.runs:
        out.write(f"\nRun {run['number']} against run {c.base['number']}: ratio of the median "
                  f"FPS, {level} interval (Hodges-Lehmann, exact rank test), "
                  f"* changed beyond the {100 * c.noise_floor:g} % noise floor\n")
        out.write(f"{'renderer':<8} {'k':>4} {'repeats':>7} {'base FPS':>10} {'FPS':>10} "
                  f"{'ratio':>7}  {level + ' interval':<18} mark\n")
        for key in c.keys:
            a, b = c.cell(c.base, key), c.cell(run, key)
            change = c.changes.get((run["uuid"], key))
            if change is None:
                continue
            repeats = f"{len(cell_fps_samples(a))}/{len(cell_fps_samples(b))}"
            out.write(f"{key[0]:<8} {key[1]:>4} {repeats:>7} {a['fps']:>10.3f} "
                      f"{b['fps']:>10.3f} {format_ratio(change.ratio):>7}  "
                      f"{format_interval(change):<18} {'*' if change.marked else ''}".rstrip()
                      + "\n")
        marked = c.marked(run)
        out.write(f"Changed: {len(marked)} of "
                  f"{sum(1 for k in c.keys if (run['uuid'], k) in c.changes)} cells measured "
                  f"by both{chance_text(c, run)}.\n")
    noisy = c.noisy_text()
    if noisy:
        out.write("\n" + noisy + "\n")
    if c.partial:
        out.write("\nCells not measured ok by every run:\n")
        for key in c.partial:
            out.write(f"  {key_text(key)}: " + "; ".join(
                f"run {r['number']} {describe_cell(c.cell(r, key))}" for r in c.all_runs) + "\n")
    out.write("\n")
    if c.common:
        base_score = c.common_score(c.base)
        parts = [f"run {r['number']} {c.common_score(r):.3f} (ratio "
                 f"{c.common_score(r) / base_score:.3f})" for r in c.runs]
        out.write(f"Common score (geometric mean of MVPS over the {len(c.common)} cells every "
                  f"compared run measured ok): run {c.base['number']} {base_score:.3f}, "
                  + ", ".join(parts) + ".\n")
    else:
        out.write("Common score: none (no cell was measured ok by every compared run).\n")
    if c.too_few_repeats():
        n = statistics.fewest_repeats_for(c.confidence)
        out.write(f"Note: some cells have too few repeats for a {level} interval (n against m "
                  f"repeats cannot reach below p = 2 / C(n + m, n): 0.1 for 3 against 3); they "
                  f"are never marked. "
                  f"{n} or more repeats in each run (velgo --bench-repeats {n}) give one.\n")
