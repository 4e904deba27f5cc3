/* The XOR network of the guide's first session, loaded through libsynova
 * and run over the four observations of xor.obs: prints each one's inputs
 * and output as the results file shows them.
 *
 * Usage: xor_outputs [NETWORK_FILE]   (default: xor.wts) */
#include <stdio.h>

#include <synova.h>

int main(int argc, char **argv) {
  static const float observations[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  const char *path = argc > 1 ? argv[1] : "xor.wts";
  char error[256];
  synova_network *net = synova_load(path, error, sizeof error);
  int i;
  if (net == NULL) {
    fprintf(stderr, "xor_outputs: %s\n", error);
    return 1;
  }
  if (synova_inputs(net) != 2 || synova_outputs(net) != 1) {
    fprintf(stderr, "xor_outputs: %s: not 2 inputs and 1 output\n", path);
    synova_free(net);
    return 1;
  }
  for (i = 0; i < 4; ++i) {
    const float *x = observations[i];
    float y;
    if (synova_run(net, x, &y) != SYNOVA_OK) {
      fprintf(stderr, "xor_outputs: %s\n", synova_fault(net));
      synova_free(net);
      return 1;
    }
    printf("%f %f          %f\n", (double)x[0], (double)x[1], (double)y);
  }
  synova_free(net);
  return 0;
}
