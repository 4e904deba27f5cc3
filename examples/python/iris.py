#!/usr/bin/env python3
"""Fisher's iris flowers, as scikit-learn ships them, classified by a
synova network inside scikit-learn's tools: a pipeline that scales the
measurements into [0, 1] for the network, its accuracy by 5-fold
cross-validation, a grid search over learning rates and hidden widths,
and the confusion matrix of the best model on 30 flowers it never saw.
The best model's last fit writes its training log, iris-fit.csv, which
synova plot draws.

Usage: python3 iris.py   (writes iris-fit.csv in the current directory)
"""
import warnings

from sklearn.datasets import load_iris
from sklearn.exceptions import ConvergenceWarning
from sklearn.metrics import confusion_matrix
from sklearn.model_selection import (GridSearchCV, cross_val_score,
                                     train_test_split)
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import MinMaxScaler

import synova

# Runs that end at max_passes are common in a grid search: only their
# results matter here.
warnings.simplefilter("ignore", ConvergenceWarning)

flowers = load_iris()
X_train, X_test, y_train, y_test = train_test_split(
    flowers.data, flowers.target, test_size=30, stratify=flowers.target,
    random_state=0)

model = make_pipeline(
    MinMaxScaler(),
    synova.Classifier(hidden_layer_sizes=(4,), learning_rate=0.5,
                      tolerance=0.2, max_passes=2000, random_state=1))
scores = cross_val_score(model, X_train, y_train, cv=5)
print("cross-validation accuracy:", " ".join("%.3f" % s for s in scores))

grid = GridSearchCV(model, {
    "classifier__learning_rate": [0.25, 0.5, 1.0],
    "classifier__hidden_layer_sizes": [(2,), (4,), (8,)]}, cv=5)
grid.fit(X_train, y_train)
best = grid.best_params_
print("best: learning rate %s, hidden layer %s, accuracy %.3f"
      % (best["classifier__learning_rate"],
         best["classifier__hidden_layer_sizes"], grid.best_score_))

print("the 30 flowers kept out (rows: species, columns: predicted):")
matrix = confusion_matrix(y_test, grid.predict(X_test))
for name, row in zip(flowers.target_names, matrix):
    print("  %-10s %s" % (name, " ".join("%3d" % n for n in row)))

fitted = grid.best_estimator_.set_params(classifier__log="iris-fit.csv")
classifier = fitted.fit(X_train, y_train)[-1]
print("refitted: %d passes, %s; its log is iris-fit.csv"
      % (classifier.n_iter_,
         "converged" if classifier.converged_ else "not converged"))
