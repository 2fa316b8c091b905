#!/usr/bin/env bash
# Turns a benchmark results file (velgo --bench --results-file FILE, .csv or .json) into a
# PNG chart against the number k of animated control vertices, one line per renderer, named
# by its technique and in the same colour in every chart. The y axis is MVPS, or with
# --ceiling the fraction of the ceiling (the static mesh's FPS) each cell reaches. Failed
# cells are marked with a cross on the axis; skipped cells are left out.
#   tools/plot_results.sh [--ceiling] results.csv [chart.png]   (default: results name .png)
set -euo pipefail

field=mvps
if [ "${1:-}" = "--ceiling" ]; then
  field=ceiling_fraction
  shift
fi
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 [--ceiling] RESULTS.csv|RESULTS.json [CHART.png]" >&2
  exit 2
fi
results=$1
chart=${2:-${results%.*}.png}

if [ ! -r "$results" ]; then
  echo "$0: cannot read results file '$results'" >&2
  exit 1
fi
if ! command -v gnuplot >/dev/null 2>&1; then
  echo "$0: gnuplot is not installed (run tools/install_dependencies.sh)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One "renderer k status value" line per ok or failed cell.
case "${results,,}" in
  *.csv)
    # The reason column may hold quoted commas, so split the record with a CSV-aware awk.
    awk -v want="$field" '
      /^#/ { next }
      {
        n = 0; field = ""; quoted = 0
        for (i = 1; i <= length($0); i++) {
          c = substr($0, i, 1)
          if (quoted) {
            if (c == "\"") {
              if (substr($0, i + 1, 1) == "\"") { field = field c; i++ } else quoted = 0
            } else field = field c
          } else if (c == "\"") quoted = 1
          else if (c == ",") { f[++n] = field; field = "" }
          else field = field c
        }
        f[++n] = field
        if (header == 0) {
          for (i = 1; i <= n; i++) col[f[i]] = i
          header = 1
          next
        }
        status = f[col["status"]]
        if (status == "ok" && f[col[want]] != "") print f[col["renderer"]], f[col["k"]], "ok", f[col[want]]
        else if (status == "failed") print f[col["renderer"]], f[col["k"]], "failed", 0
      }' "$results" >"$work/cells"
    ;;
  *.json)
    # The JSON writer puts one row object per line; a reason never holds an unescaped quote.
    grep -E '^ *\{"renderer": ' "$results" |
      awk -v want="$field" '
        function value(name,   m) {
          if (match($0, "\"" name "\": (\"[^\"]*\"|[^,}]*)")) {
            m = substr($0, RSTART + length(name) + 4, RLENGTH - length(name) - 4)
            gsub(/"/, "", m)
            return m
          }
          return ""
        }
        {
          status = value("status"); v = value(want)
          if (status == "ok" && v != "null" && v != "") print value("renderer"), value("k"), "ok", v
          else if (status == "failed") print value("renderer"), value("k"), "failed", 0
        }' >"$work/cells"
    ;;
  *)
    echo "$0: '$results' is neither a .csv nor a .json results file" >&2
    exit 1
    ;;
esac

if ! grep -q ' ok ' "$work/cells"; then
  echo "$0: '$results' holds no successful cell to plot" >&2
  exit 1
fi

# The technique and colour of each renderer key, the same whatever the set in the file.
technique() {
  case $1 in
    1) echo "1 CPU buffer" ;;
    2) echo "2 GLSL attributes" ;;
    3) echo "3 GLSL vertex textures" ;;
    6) echo "6 ARB program" ;;
    *) echo "renderer $1" ;;
  esac
}
colour() {
  case $1 in
    1) echo "#1f77b4" ;;
    2) echo "#d62728" ;;
    3) echo "#2ca02c" ;;
    6) echo "#9467bd" ;;
    *) echo "#7f7f7f" ;;
  esac
}

# One data block per renderer, in key order, each sorted by k; failed cells apart.
renderers=$(cut -d' ' -f1 "$work/cells" | sort -u)
plot=""
for r in $renderers; do
  name=$(technique "$r")
  rgb=$(colour "$r")
  awk -v r="$r" '$1 == r && $3 == "ok" { print $2, $4 }' "$work/cells" | sort -n >"$work/ok_$r"
  awk -v r="$r" '$1 == r && $3 == "failed" { print $2, $4 }' "$work/cells" | sort -n >"$work/failed_$r"
  if [ -s "$work/ok_$r" ]; then
    [ -n "$plot" ] && plot="$plot, "
    plot="$plot'$work/ok_$r' using 1:2 with linespoints linewidth 2 pointtype 7 linecolor rgb '$rgb' title '$name'"
  fi
  if [ -s "$work/failed_$r" ]; then
    [ -n "$plot" ] && plot="$plot, "
    plot="$plot'$work/failed_$r' using 1:2 with points pointtype 2 pointsize 2.5 linewidth 3 linecolor rgb '$rgb' title '$name: failed'"
  fi
done

if [ "$field" = ceiling_fraction ]; then
  what="Fraction of the ceiling (static mesh)"
  ylabel="cell FPS / ceiling FPS"
else
  what="MVPS"
  ylabel="MVPS (million fine vertices per second)"
fi

# Ticks at the measured k; gnuplot doubles a quote inside a single-quoted string.
ticks=$(cut -d' ' -f2 "$work/cells" | sort -un | paste -sd, -)
title=$(basename "$results" | sed "s/'/''/g")
output=$(printf '%s' "$chart" | sed "s/'/''/g")
gnuplot <<GNUPLOT
set terminal pngcairo size 900,600 enhanced font 'sans,11'
set output '$output'
set title '$what against animated control vertices ($title)' noenhanced
set xlabel 'k (animated control vertices)'
set ylabel '$ylabel'
set grid
set key outside right top
set yrange [0:*]
set xtics ($ticks)
plot $plot
GNUPLOT
echo "$chart"
