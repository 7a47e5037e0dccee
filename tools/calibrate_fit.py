#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Measured Elo of Valcor's levels from tools/calibrate.sh's results. Each
# match says how far apart its two players are: the difference its score
# means on the logistic scale, with a 95% error bar from the spread of the
# games' results (wins, draws and losses apart). Stockfish references are
# fixed at their UCI_Elo; the levels are the ratings that fit every match at
# once, each match weighed by the inverse of its variance (least squares),
# and a level's error bar is the one that fit gives it: it carries the error
# of the chain above it, and a level that played on both sides of the chain
# is held by both. A match is used in either direction, so a chain can run
# down from a level to the one below it or up from the one below.
#
#   tools/calibrate_fit.py RESULTS [--tc TC] [--max-step N] [--table] [--plot FILE.png]
#
# Prints a table (Markdown with --table); --plot draws set against measured
# Elo with the error bars (python3-matplotlib). --tc keeps the matches of one
# time control only. --max-step (250 unless told) leaves out, listed but
# unused, the matches whose players' labels are further apart than that:
# a lopsided score says little about how far apart two players are.
#
# Stockfish 15.1 plays every UCI_Elo below 1350 as 1350 (the bottom of its
# option's range), so a reference below that floor is refused.
import math
import sys

Z95 = 1.959964
STOCKFISH_FLOOR = 1350
DEFAULT_MAX_STEP = 250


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


def reference_label(ref):
    """(is Stockfish, label) of a reference such as sf-1500 or valcor-890."""
    if ref.startswith("sf-"):
        return True, int(ref[3:])
    if ref.startswith("valcor-"):
        return False, int(ref[7:])
    raise ValueError("unknown reference " + ref)


def invert(matrix):
    """The inverse of a small symmetric positive definite matrix."""
    n = len(matrix)
    a = [row[:] + [1.0 if i == j else 0.0 for j in range(n)] for i, row in enumerate(matrix)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(a[r][col]))
        if abs(a[pivot][col]) < 1e-12:
            raise ZeroDivisionError("singular")
        a[col], a[pivot] = a[pivot], a[col]
        p = a[col][col]
        a[col] = [x / p for x in a[col]]
        for r in range(n):
            if r != col and a[r][col] != 0.0:
                f = a[r][col]
                a[r] = [x - f * y for x, y in zip(a[r], a[col])]
    return [row[n:] for row in a]


def fit(matches):
    """Ratings and 95% half-widths of the levels that a used match ties to Stockfish."""
    # Levels tied to a Stockfish reference through used matches.
    tied = set()
    grew = True
    while grew:
        grew = False
        for m in matches:
            sf, label = reference_label(m["ref"])
            a, b = m["level"], None if sf else label
            if (sf or b in tied) and a not in tied:
                tied.add(a)
                grew = True
            if b is not None and a in tied and b not in tied:
                tied.add(b)
                grew = True
    levels = sorted(tied)
    index = {x: i for i, x in enumerate(levels)}
    n = len(levels)
    normal = [[0.0] * n for _ in range(n)]
    right = [0.0] * n
    for m in matches:
        sf, label = reference_label(m["ref"])
        if m["level"] not in index:
            continue
        i = index[m["level"]]
        w = 1.0 / max(m["sigma"], 0.5) ** 2
        # level - reference = diff
        normal[i][i] += w
        if sf:
            right[i] += w * (m["diff"] + label)
        else:
            j = index[label]
            normal[j][j] += w
            normal[i][j] -= w
            normal[j][i] -= w
            right[i] += w * m["diff"]
            right[j] -= w * m["diff"]
    if n == 0:
        return {}
    cov = invert(normal)
    ratings = [sum(cov[i][k] * right[k] for k in range(n)) for i in range(n)]
    return {x: (ratings[index[x]], Z95 * math.sqrt(cov[index[x]][index[x]])) for x in levels}


def main(argv):
    if len(argv) < 2:
        print("usage: calibrate_fit.py RESULTS [--tc TC] [--max-step N] [--table] [--plot FILE]",
              file=sys.stderr)
        return 2
    path = argv[1]
    plot = None
    tc = None
    markdown = False
    max_step = DEFAULT_MAX_STEP
    i = 2
    while i < len(argv):
        if argv[i] in ("--plot", "--tc", "--max-step") and i + 1 < len(argv):
            if argv[i] == "--plot":
                plot = argv[i + 1]
            elif argv[i] == "--tc":
                tc = argv[i + 1]
            else:
                max_step = int(argv[i + 1])
            i += 2
        elif argv[i] == "--table":
            markdown = True
            i += 1
        else:
            print("calibrate_fit.py: unknown argument " + argv[i], file=sys.stderr)
            return 2
    matches = []
    unused = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            parts = line.split()
            if len(parts) != 7 or parts[0].startswith("#"):
                continue
            level, ref, mtc = int(parts[0]), parts[1], parts[2]
            sf, label = reference_label(ref)
            if sf and label < STOCKFISH_FLOOR:
                print("calibrate_fit.py: %s:%d: Stockfish plays UCI_Elo %d as %d, its floor; relabel the line"
                      % (path, number, label, STOCKFISH_FLOOR), file=sys.stderr)
                return 2
            if tc is not None and mtc != tc:
                continue
            w, d, l, faults = map(int, parts[3:])
            if w + d + l == 0:
                continue
            diff, half, s, n = match_estimate(w, d, l)
            m = {"level": level, "ref": ref, "tc": mtc, "w": w, "d": d, "l": l, "faults": faults,
                 "diff": diff, "half": half, "sigma": half / Z95, "score": s, "used": abs(level - label) <= max_step}
            (matches if m["used"] else unused).append(m)

    measured = fit(matches)
    for m in matches + unused:
        if m["level"] not in measured:
            print("calibrate_fit.py: %d is tied to no Stockfish reference" % m["level"], file=sys.stderr)

    def row_estimate(m):
        """The level as this match alone places it, from its reference's fitted rating."""
        sf, label = reference_label(m["ref"])
        if sf:
            return label + m["diff"], m["half"]
        if label not in measured:
            return None, None
        r, rh = measured[label]
        return r + m["diff"], math.sqrt(m["half"] ** 2 + rh ** 2)

    if markdown:
        print("| UCI_Elo | Reference | TC | Games | +W =D -L | Score | This match alone (95%) | Faults |")
        print("|--------:|-----------|----|------:|----------|------:|------------------------|-------:|")
    else:
        print("%-7s %-12s %-8s %5s %13s %6s %18s %6s" % ("level", "reference", "tc", "games", "+W =D -L", "score",
                                                          "alone (95%)", "faults"))
    rows = sorted(matches + unused, key=lambda m: (m["level"], m["ref"], m["tc"]), reverse=True)
    for m in rows:
        n = m["w"] + m["d"] + m["l"]
        est, half = row_estimate(m)
        text = "%.0f ± %.0f" % (est, half) if est is not None else "-"
        if not m["used"]:
            text += " (step over %d, not fitted)" % max_step
        if markdown:
            print("| %d | %s | %s | %d | +%d =%d -%d | %.1f%% | %s | %d |" % (
                m["level"], m["ref"], m["tc"], n, m["w"], m["d"], m["l"], 100 * m["score"], text, m["faults"]))
        else:
            print("%-7d %-12s %-8s %5d %13s %5.1f%% %18s %6d" % (
                m["level"], m["ref"], m["tc"], n, "+%d =%d -%d" % (m["w"], m["d"], m["l"]), 100 * m["score"],
                text.replace("±", "+-"), m["faults"]))
    if markdown:
        print()
        print("| UCI_Elo | Measured Elo (95%), the fit of all games | Set minus measured |")
        print("|--------:|-----------------------------------------|-------------------:|")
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

    if plot and measured:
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
