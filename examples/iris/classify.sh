#!/bin/sh
# Names the species whose output is the largest on each line of iris.res,
# beside the species the flower really has (iris.species), and counts the
# flowers told right.
LC_ALL=C awk '
NR == FNR { actual[FNR] = $1; next }
FNR == 1 { next }
{
  split("setosa versicolor virginica", name, " ")
  best = 5
  for (k = 6; k <= 7; k++) if ($k > $best) best = k
  told = name[best - 4]
  n++
  if (told == actual[n]) right++
  printf "%-11s %s%s\n", told, actual[n], told == actual[n] ? "" : "   wrong"
}
END { printf "%d of %d told right\n", right, n }' iris.species iris.res
