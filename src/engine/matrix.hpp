// The matrix record: a dense array of floats in one row-major element block, reached
// through precomputed row pointers. Every vector of the engine is a one-column matrix.
#pragma once

namespace synova {

struct matrix {
  float** Matrix;  // Rows row pointers; Matrix[0] is the start of the element block
  int Rows;        // number of rows, at least 1
  int Cols;        // number of columns, at least 1
};

// A new matrix with uninitialised elements. Raises the out_of_memory fault (engine/fault.hpp)
// when the element block cannot be had, and for zero or negative counts; nothing is kept then.
matrix* create_matrix(int Rows, int Cols);

// Releases the record, its row pointers and its element block.
void release_matrix(matrix* m);

// Product = Left x Right. Each element is a float sum over k ascending, rounded to float
// after every addition; each product is formed in double.
void matrix_multiply(const matrix* Left, const matrix* Right, matrix* Product);

// Result[i][j] = Left[i][j] x Right[i][j] over Left's dimensions; Result may be Left or Right.
void multiply(const matrix* Left, const matrix* Right, matrix* Result);

}  // namespace synova
