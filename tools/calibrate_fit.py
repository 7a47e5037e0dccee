#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Measured Elo of Valcor's levels from tools/calibrate.sh's results: each
# match gives the level's Elo as its reference's rating plus the difference
# its score means on the logistic scale, with a 95% error bar from the
# spread of the games' results (wins, draws and losses apart). A Stockfish
# reference is rated at its UCI_Elo; a Valcor level at its own measurement,
# whose error bar adds to the match's. Several matches of one level are
# combined by the inverse of their variances.
#
#   tools/calibrate_fit.py RESULTS [--tc TC] [--table] [--plot FILE.png]
#
# Prints a table (Markdown with --table); --plot draws set against measured
# Elo with the error bars (python3-matplotlib). --tc keeps the matches of one
# time control only.
import math
import sys

Z95 = 1.959964


def elo_of_score(s):
    s = min(max(s, 1e-3), 1 - 1e-3)
    return -400.0 * math.log10(1.0 / s - 1.0)


def match_estimate(wins, draws, losses):
    """Elo difference of the match and its 95% half-width."""
    n = wins + draws + losses
    s = (wins + 0.5 * draws) / n
    var = (wins * (1 - s) ** 2 + draws * (0.5 - s) ** 2 + losses * s ** 2) / n
    se = math.sqrt(var / n) if n > 1 else 0.5
    # The half-width on the Elo scale from the score's, by the slope there.
    lo, hi = elo_of_score(s - Z95 * se), elo_of_score(s + Z95 * se)
    return elo_of_score(s), (hi - lo) / 2.0, s, n


def main(argv):
    if len(argv) < 2:
        print(__doc__ or "usage: calibrate_fit.py RESULTS [--tc TC] [--table] [--plot FILE]", file=sys.stderr)
        return 2
    path = argv[1]
    plot = None
    tc = None
    markdown = False
    i = 2
    while i < len(argv):
        if argv[i] == "--plot":
            plot = argv[i + 1]
            i += 2
        elif argv[i] == "--tc":
            tc = argv[i + 1]
            i += 2
        elif argv[i] == "--table":
            markdown = True
            i += 1
        else:
            print("calibrate_fit.py: unknown argument " + argv[i], file=sys.stderr)
            return 2
    matches = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) != 7 or parts[0].startswith("#"):
                continue
            level, ref, mtc = int(parts[0]), parts[1], parts[2]
            if tc is not None and mtc != tc:
                continue
            w, d, l, faults = map(int, parts[3:])
            if w + d + l == 0:
                continue
            matches.append((level, ref, mtc, w, d, l, faults))

    measured = {}  # level -> (elo, half-width)
    rows = []
    levels = sorted({m[0] for m in matches}, reverse=True)

    def reference(ref):
        if ref.startswith("sf-"):
            return float(ref[3:]), 0.0
        return measured.get(int(ref[7:]))

    # A level is fitted once every reference it played is rated: the list
    # runs down the chain.
    progress = True
    while progress:
        progress = False
        for level in levels:
            mine = [m for m in matches if m[0] == level]
            if level in measured or any(reference(m[1]) is None for m in mine):
                continue
            num = den = 0.0
            for m in mine:
                r, rh = reference(m[1])
                diff, half, s, n = match_estimate(*m[3:6])
                half = math.sqrt(half ** 2 + rh ** 2)
                est = r + diff
                rows.append((level, m[1], m[2], m[3], m[4], m[5], m[6], s, est, half))
                weight = 1.0 / max(half, 1.0) ** 2
                num += est * weight
                den += weight
            measured[level] = (num / den, math.sqrt(1.0 / den))
            progress = True
    for level in levels:
        if level not in measured:
            print("calibrate_fit.py: %d played a reference that is not measured" % level, file=sys.stderr)

    if markdown:
        print("| UCI_Elo | Reference | TC | Games | +W =D -L | Score | Measured Elo (95%) | Faults |")
        print("|--------:|-----------|----|------:|----------|------:|--------------------|-------:|")
    else:
        print("%-7s %-12s %-8s %5s %13s %6s %18s %6s" % ("level", "reference", "tc", "games", "+W =D -L", "score",
                                                          "measured (95%)", "faults"))
    for level, ref, mtc, w, d, l, faults, s, est, half in sorted(rows, reverse=True):
        n = w + d + l
        if markdown:
            print("| %d | %s | %s | %d | +%d =%d -%d | %.1f%% | %.0f ± %.0f | %d |" % (
                level, ref, mtc, n, w, d, l, 100 * s, est, half, faults))
        else:
            print("%-7d %-12s %-8s %5d %13s %5.1f%% %11.0f +- %3.0f %6d" % (
                level, ref, mtc, n, "+%d =%d -%d" % (w, d, l), 100 * s, est, half, faults))
    if markdown:
        print()
        print("| UCI_Elo | Measured Elo (95%), all its games | Set minus measured |")
        print("|--------:|-----------------------------------|-------------------:|")
    for level in sorted(measured, reverse=True):
        est, half = measured[level]
        if markdown:
            print("| %d | %.0f ± %.0f | %+.0f |" % (level, est, half, level - est))
        else:
            print("level %d: %.0f +- %.0f (set minus measured %+.0f)" % (level, est, half, level - est))
    if len(measured) > 1:
        levels = sorted(measured)
        order = [measured[x][0] for x in levels]
        monotonic = all(a < b for a, b in zip(order, order[1:]))
        print("measured order of levels %s" % ("monotonic" if monotonic else "NOT monotonic"))

    if plot:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        levels = sorted(measured)
        fig, ax = plt.subplots(figsize=(6, 5), dpi=100)
        lo, hi = min(levels) - 150, max(levels) + 150
        ax.plot([lo, hi], [lo, hi], color="#999999", linestyle="--", label="measured = set")
        ax.fill_between([lo, hi], [lo - 100, hi - 100], [lo + 100, hi + 100], color="#dddddd", alpha=0.5,
                        label="within 100 Elo")
        ax.errorbar(levels, [measured[x][0] for x in levels], yerr=[measured[x][1] for x in levels], fmt="o",
                    color="#1f4e99", capsize=4, label="measured, 95% error bar")
        ax.set_xlabel("UCI_Elo set")
        ax.set_ylabel("Elo measured (Stockfish 15.1 UCI_Elo scale)")
        ax.set_title("Valcor's levels%s" % (" at " + tc if tc else ""))
        ax.set_xlim(lo, hi)
        ax.set_ylim(lo, hi)
        ax.grid(True, alpha=0.3)
        ax.legend(loc="upper left")
        fig.tight_layout()
        fig.savefig(plot)
        print("plot written to " + plot)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
