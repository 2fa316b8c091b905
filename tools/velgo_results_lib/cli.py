"""velgo_results: the command line."""
import argparse
import os
import signal
import sys

from . import compare, results_files, statistics, store as store_module

DESCRIPTION = """\
Keeps and compares Velgo's benchmark runs. velgo --bench records every run in a results
store: by default the SQLite file $XDG_DATA_HOME/velgo/results.sqlite
(~/.local/share/velgo/results.sqlite); --db names another file or a PostgreSQL server
(postgresql://user@host/database), where a fleet of machines records into one place.
RUN is a run's number in start order (as list prints it) or a prefix of its UUID."""

EPILOG = """\
compare: for each cell, the ratio of the median FPS of the runs' repeats, with a 95 %
interval: the Hodges-Lehmann interval for a shift of log FPS, from the exact distribution of
the Mann-Whitney rank test. It assumes nothing of the noise's shape and keeps its level at
3 to 5 repeats, where a bootstrap covers far less than it claims. A cell is marked * only
when its interval excludes 1 and its ratio is beyond the noise floor (default 2 %). With 3
against 3 (or 3 against 4) repeats no 95 % interval exists (the rank test's smallest p is
0.1 for 3 against 3): such cells show "none" and are never marked; run velgo with
--bench-repeats 5. Runs compare on the model's content hash and counts, the matrix, the mode
and the size, never on file paths; what differs is named. The score ratio is taken over the
cells every compared run measured ok (the common score).

exit codes: 0 done; 1 an error (store, file or run), said on standard error; 2 a wrong
command line; 3 compare --fail-on-change found a changed cell. A reader that closes the
pipe (| head) ends the command quietly, as it does cat."""


def fail(message):
    raise store_module.StoreError(message)


def open_store(args, create=False):
    return store_module.Store.open(getattr(args, "db", None), create=create)


def command_list(args, out):
    store = open_store(args)
    rows = [("id", "date", "host", "GL renderer", "model", "mode", "cells ok", "score")]
    for run in store.runs():
        cells = f"{run['cells_ok']}/{run['cells_total']}"
        if run["interrupted"]:
            cells += " interrupted"
        rows.append((str(run["number"]), run["started_at"], run["host"] or "-",
                     run["gl_renderer"], os.path.basename(run["model_file"]) or "-",
                     run["mode"], cells, "-" if run["score"] is None else f"{run['score']:.3f}"))
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    for r in rows:
        out.write("  ".join(v.ljust(w) if i < len(r) - 1 else v
                            for i, (v, w) in enumerate(zip(r, widths))).rstrip() + "\n")
    return 0


def figure(value, fmt):
    return "-" if value is None else fmt % value


def short_ceiling_name(name):
    """A ceiling's name as velgo's table gives it: "static mesh, fixed lights per vertex"
    is "mesh, fixed lights"."""
    if not name:
        return "-"
    text = name[len("static "):] if name.startswith("static ") else name
    per = text.rfind(" per ")
    return (text[:per] if per >= 0 else text) or "-"


def command_show(args, out):
    store = open_store(args)
    run = store.resolve(args.run)
    cells = store.cells(run["uuid"])
    out.write(f"Run {run['number']}: {run['uuid']}, {run['started_at']} to {run['ended_at']}"
              f"{' (interrupted)' if run['interrupted'] else ''}, host {run['host'] or '-'}\n")
    out.write(f"Model {run['model_file']}: {run['control_vertices']} control vertices, "
              f"{run['fine_vertices']} fine vertices, {run['triangles']} triangles"
              f"{', content ' + run['model_hash'] if run['model_hash'] else ''}\n")
    out.write(f"GL: {run['gl_renderer']}, {run['gl_version']}; window {run['width']} x "
              f"{run['height']}; {run['mode']}\n")
    out.write("%-8s %4s %-7s %3s %7s %9s %19s %7s %8s %8s %9s %9s %8s %8s %7s %s\n" % (
        "renderer", "k", "status", "rep", "frames", "FPS", "(min - max)", "spread", "MVPS",
        "MTPS", "median ms", "p95 ms", "cpu ms", "gpu ms", "ceiling", "ceiling draws"))
    for c in cells:
        if c["status"] == "ok":
            spread = "(%.3f - %.3f)" % (c["fps_min"] or 0, c["fps_max"] or 0)
            # As velgo's table: a row still noisy at the end of its rounds is marked "!".
            relative = figure(None if c.get("fps_spread") is None else 100 * c["fps_spread"],
                              "%.1f%%") + ("!" if c.get("noisy") else "")
            out.write(("%-8s %4s %-7s %3d %7s %9s %19s %7s %8s %8s %9s %9s %8s %8s %7s %s" % (
                c["renderer"], c["k"], c["status"], c["repeats"], figure(c["frames"], "%d"),
                figure(c["fps"], "%.3f"), spread, relative, figure(c["mvps"], "%.3f"),
                figure(c["mtps"], "%.3f"), figure(c["frame_ms_median"], "%.3f"),
                figure(c["frame_ms_p95"], "%.3f"), figure(c["cpu_ms"], "%.3f"),
                figure(c["gpu_ms"], "%.3f"),
                figure(None if c["ceiling_fraction"] is None else 100 * c["ceiling_fraction"],
                       "%.1f%%"), short_ceiling_name(c.get("ceiling")))).rstrip() + "\n")
        else:
            reason = (c["reason"] or "").replace("\n", " ")
            out.write(("%-8s %4s %-7s " % (c["renderer"], c["k"], c["status"]) + reason).rstrip()
                      + "\n")
    if run["score"] is None:
        out.write(f"Velgo score: none (no cell ok of {run['cells_total']})\n")
    else:
        out.write(f"Velgo score: {run['score']:.3f} (geometric mean of MVPS over "
                  f"{run['cells_ok']} of {run['cells_total']} cells ok)\n")
    return 0


def command_import(args, out):
    store = open_store(args, create=True)
    failed = 0
    for path in args.files:
        try:
            metadata, cells, extra = results_files.read_results_file(path)
            run = results_files.run_row(metadata, cells, extra)
        except results_files.ResultsFileError as e:
            print(f"velgo_results: {e}", file=sys.stderr)
            failed += 1
            continue
        if store.insert_run(run, cells):
            number = next(r["number"] for r in store.runs() if r["uuid"] == run["uuid"])
            out.write(f"{path}: imported as run {number} ({run['uuid']})\n")
        else:
            out.write(f"{path}: run {run['uuid']} is in the store already\n")
    return 1 if failed else 0


def command_export(args, out):
    store = open_store(args)
    run = store.resolve(args.run)
    cells = store.cells(run["uuid"])
    text = (results_files.format_csv if args.csv else results_files.format_json)(run, cells)
    if args.output:
        try:
            with open(args.output, "w", encoding="utf-8") as f:
                f.write(text)
        except OSError as e:
            fail(f"cannot write '{args.output}': {e.strerror}")
    else:
        out.write(text)
    return 0


def comparison(args, store, base, runs):
    if not 0.5 <= args.confidence < 1:
        fail(f"--confidence {args.confidence} is not between 0.5 and 1")
    if not 0 <= args.noise_floor < 100:
        fail(f"--noise-floor {args.noise_floor} is not a percentage between 0 and 100")
    return compare.Comparison(store, base, runs, args.confidence, args.noise_floor / 100)


def command_compare(args, out):
    store = open_store(args)
    base = store.resolve(args.base)
    runs = [store.resolve(r) for r in args.runs]
    result = comparison(args, store, base, runs)
    compare.write_text(result, out)
    if args.fail_on_change and any(result.marked(r) for r in runs):
        return 3
    return 0


def command_report(args, out):
    from . import report  # matplotlib loads only for a report
    store = open_store(args)
    runs = [store.resolve(r) for r in args.runs]
    result = comparison(args, store, runs[0], runs[1:])
    page = report.render(result)
    try:
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(page)
    except OSError as e:
        fail(f"cannot write '{args.output}': {e.strerror}")
    out.write(f"Report on {len(runs)} run{'s' if len(runs) > 1 else ''} written to "
              f"{args.output}.\n")
    return 0


def parser():
    db = argparse.ArgumentParser(add_help=False)
    db.add_argument("--db", metavar="URL|PATH", default=argparse.SUPPRESS,
                    help="the results store (default $XDG_DATA_HOME/velgo/results.sqlite)")
    stats = argparse.ArgumentParser(add_help=False)
    stats.add_argument("--noise-floor", metavar="PERCENT", type=float, default=2.0,
                       help="smallest change marked, in percent (default 2)")
    stats.add_argument("--confidence", metavar="LEVEL", type=float, default=0.95,
                       help="level of the intervals (default 0.95)")
    main = argparse.ArgumentParser(prog="velgo_results", description=DESCRIPTION,
                                   epilog=EPILOG, parents=[db],
                                   formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = main.add_subparsers(dest="command", required=True, metavar="COMMAND")
    p = sub.add_parser("list", parents=[db], help="one line per run")
    p.set_defaults(handler=command_list)
    p = sub.add_parser("show", parents=[db], help="the table of one run")
    p.add_argument("run", metavar="RUN")
    p.set_defaults(handler=command_show)
    p = sub.add_parser("import", parents=[db],
                       help="add results files (.csv, .json); a run already there is kept")
    p.add_argument("files", metavar="FILE", nargs="+")
    p.set_defaults(handler=command_import)
    p = sub.add_parser("export", parents=[db], help="write a run as velgo's results file")
    p.add_argument("run", metavar="RUN")
    form = p.add_mutually_exclusive_group(required=True)
    form.add_argument("--csv", action="store_true")
    form.add_argument("--json", action="store_true")
    p.add_argument("-o", "--output", metavar="FILE", help="write to FILE (default: standard "
                   "output)")
    p.set_defaults(handler=command_export)
    p = sub.add_parser("compare", parents=[db, stats], epilog=EPILOG,
                       formatter_class=argparse.RawDescriptionHelpFormatter,
                       help="compare runs against a baseline, cell by cell")
    p.add_argument("base", metavar="BASE")
    p.add_argument("runs", metavar="RUN", nargs="+")
    p.add_argument("--fail-on-change", action="store_true",
                   help="exit with 3 when a cell is marked changed")
    p.set_defaults(handler=command_compare)
    p = sub.add_parser("report", parents=[db, stats],
                       help="one HTML page on runs, the first the baseline")
    p.add_argument("runs", metavar="RUN", nargs="+")
    p.add_argument("-o", "--output", metavar="FILE.html", required=True)
    p.set_defaults(handler=command_report)
    return main


def main(argv=None):
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    args = parser().parse_args(argv)
    try:
        return args.handler(args, sys.stdout)
    except (store_module.StoreError, results_files.ResultsFileError) as e:
        print(f"velgo_results: {e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
