#!/usr/bin/env bash
# Turns a benchmark results file (velgo --bench --results-file FILE, .csv or .json) into a
# PNG chart of MVPS against the number k of animated control vertices, one line per
# renderer. Only cells with status "ok" are plotted. The measured k are spaced evenly, so
# that k = all (every control vertex) sits at the right end beside the small ones.
#   tools/plot_results.sh results.csv [chart.png]     (default: the results name with .png)
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 RESULTS.csv|RESULTS.json [CHART.png]" >&2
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

# One "renderer k mvps" line per ok cell.
case "${results,,}" in
  *.csv)
    # The reason column may hold quoted commas, so split the record with a CSV-aware awk.
    awk '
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
        if (n >= col["mvps"] && f[col["status"]] == "ok")
          print f[col["renderer"]], f[col["k"]], f[col["mvps"]]
      }' "$results" >"$work/cells"
    ;;
  *.json)
    # The JSON writer puts one row object per line; a reason never holds an unescaped quote.
    grep -E '^ *\{"renderer": ' "$results" |
      sed -E 's/^ *\{"renderer": "([^"]*)", "k": "?([0-9]+|all)"?, "status": "([a-z]+)".*"mvps": ([^,]*),.*/\1 \2 \3 \4/' |
      awk '$3 == "ok" && $4 != "null" { print $1, $2, $4 }' >"$work/cells"
    ;;
  *)
    echo "$0: '$results' is neither a .csv nor a .json results file" >&2
    exit 1
    ;;
esac

if [ ! -s "$work/cells" ]; then
  echo "$0: '$results' holds no successful cell to plot" >&2
  exit 1
fi

# The model's control vertex count names k = all on its tick.
all_count=$(grep -oE '(^# control_vertices,|"control_vertices": )[0-9]+' "$results" | grep -oE '[0-9]+$' | head -n 1 || true)

# Each measured k gets the next x position, numbers ascending and "all" last.
{ cut -d' ' -f2 "$work/cells" | grep -v '^all$' | sort -un; grep -q ' all ' "$work/cells" && echo all; } >"$work/ks" || true
ticks=$(awk -v all="$all_count" '{ label = $1 == "all" ? (all == "" ? "all" : "all (" all ")") : $1
  printf "%s\"%s\" %d", (NR > 1 ? ", " : ""), label, NR - 1 }' "$work/ks")

# One data block per renderer, in key order, each in the order of the x positions.
renderers=$(cut -d' ' -f1 "$work/cells" | sort -u)
plot=""
for r in $renderers; do
  awk -v r="$r" 'NR == FNR { x[$1] = FNR - 1; next } $1 == r { print x[$2], $3 }' \
    "$work/ks" "$work/cells" | sort -n >"$work/renderer_$r"
  [ -n "$plot" ] && plot="$plot, "
  plot="$plot'$work/renderer_$r' using 1:2 with linespoints linewidth 2 pointtype 7 title 'renderer $r'"
done

title=$(basename "$results" | sed "s/'/''/g")
output=$(printf '%s' "$chart" | sed "s/'/''/g")
gnuplot <<GNUPLOT
set terminal pngcairo size 900,600 enhanced font 'sans,11'
set output '$output'
set title 'MVPS against animated control vertices ($title)' noenhanced
set xlabel 'k (animated control vertices, evenly spaced)'
set ylabel 'MVPS (million fine vertices per second)'
set grid
set key outside right top
set yrange [0:*]
set xtics ($ticks)
plot $plot
GNUPLOT
echo "$chart"
