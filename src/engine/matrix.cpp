// Matrix storage and the two products the forward and backward passes are built from.
#include "engine/matrix.hpp"

#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "engine/fault.hpp"

namespace synova {

namespace {

// Element blocks are cache-line aligned so that vector code can stream whole rows.
constexpr std::size_t element_alignment = 64;

[[noreturn]] void out_of_memory(int Rows, int Cols) { raise_fault({fault_kind::out_of_memory, 0.0, Rows, Cols}); }

}  // namespace

matrix* create_matrix(int Rows, int Cols) {
  if (Rows <= 0 || Cols <= 0) out_of_memory(Rows, Cols);
  auto* y = new (std::nothrow) matrix{};
  if (y == nullptr) out_of_memory(Rows, Cols);
  y->Matrix = new (std::nothrow) float*[static_cast<std::size_t>(Rows)];
  if (y->Matrix == nullptr) {
    delete y;
    out_of_memory(Rows, Cols);
  }
  y->Rows = Rows;
  y->Cols = Cols;
  const std::size_t count = static_cast<std::size_t>(Rows) * static_cast<std::size_t>(Cols);
  std::size_t bytes = count * sizeof(float);
  bytes = (bytes + element_alignment - 1) / element_alignment * element_alignment;
  auto* w = static_cast<float*>(std::aligned_alloc(element_alignment, bytes));
  if (w == nullptr) {
    delete[] y->Matrix;
    delete y;
    out_of_memory(Rows, Cols);
  }
  for (int i = 0; i < Rows; ++i) y->Matrix[i] = w + static_cast<std::size_t>(i) * static_cast<std::size_t>(Cols);
  return y;
}

void release_matrix(matrix* m) {
  if (m == nullptr) return;
  std::free(m->Matrix[0]);
  delete[] m->Matrix;
  delete m;
}

// Product[i][j] = sum over k = 0, 1, ... of Left[i][k] x Right[k][j]: the product and the
// addition in double, the running sum rounded to float before the next k.
void matrix_multiply(const matrix* Left, const matrix* Right, matrix* Product) {
  assert(Right->Rows >= Left->Cols && Product->Rows >= Left->Rows && Product->Cols >= Right->Cols);
  for (int i = 0; i < Left->Rows; ++i) {
    const float* left_row = Left->Matrix[i];
    for (int j = 0; j < Right->Cols; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < Left->Cols; ++k)
        sum = static_cast<float>(static_cast<double>(left_row[k]) * static_cast<double>(Right->Matrix[k][j]) +
                                 static_cast<double>(sum));
      Product->Matrix[i][j] = sum;
    }
  }
}

// Each element is read before it is written, so Result may alias Left or Right.
void multiply(const matrix* Left, const matrix* Right, matrix* Result) {
  assert(Right->Rows >= Left->Rows && Right->Cols >= Left->Cols && Result->Rows >= Left->Rows &&
         Result->Cols >= Left->Cols);
  for (int i = 0; i < Left->Rows; ++i)
    for (int j = 0; j < Left->Cols; ++j)
      Result->Matrix[i][j] =
          static_cast<float>(static_cast<double>(Left->Matrix[i][j]) * static_cast<double>(Right->Matrix[i][j]));
}

}  // namespace synova
