#!/bin/sh
# Makes the training set and the observations of this example from
# iris.csv. Every fifth flower is kept out of training and goes to the
# observations file, with its species in iris.species. Each measurement is
# scaled by the smallest and largest value of its column among the
# training flowers only (the flowers kept out may then fall a little
# outside [0, 1]); each training flower gets one target per species, 1 for
# its own and 0 for the other two.
LC_ALL=C awk -F, '
NR == 1 { next }
{
  n++
  for (j = 1; j <= 4; j++) {
    x[n, j] = $j
    if (n % 5 == 0) continue
    if (!seen || $j < lo[j]) lo[j] = $j
    if (!seen || $j > hi[j]) hi[j] = $j
  }
  if (n % 5 != 0) seen = 1
  species[n] = $5
}
END {
  split("setosa versicolor virginica", name, " ")
  for (i = 1; i <= n; i++) {
    line = sprintf("%.6f", (x[i, 1] - lo[1]) / (hi[1] - lo[1]))
    for (j = 2; j <= 4; j++)
      line = line sprintf(" %.6f", (x[i, j] - lo[j]) / (hi[j] - lo[j]))
    if (i % 5 == 0) {
      print line > "iris.obs"
      print name[species[i] + 1] > "iris.species"
    } else {
      targets = ""
      for (k = 0; k < 3; k++) targets = targets (k == species[i] ? " 1" : " 0")
      print line "  " targets > "iris.set"
    }
  }
}' iris.csv
