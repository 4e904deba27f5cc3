#!/usr/bin/env python3
"""XOR learnt through libsynova with ctypes, as the guide's first session learns it at the
keyboard: layers 2, 3, 1, seed 1, learning rate 1, tolerance 0.1, the four pairs of
examples/xor/xor.set. The library saves every number exactly; written with six decimals, as
the interactive program saves them, they must be, byte for byte, the program's file
(examples/xor/xor.wts).

Usage: train_xor.py LIBSYNOVA XOR_DIRECTORY SAVED_FILE
"""
import ctypes
import sys


def main():
    library_path, xor_dir, saved = sys.argv[1:4]
    lib = ctypes.CDLL(library_path)
    lib.synova_create.restype = ctypes.c_void_p
    lib.synova_create.argtypes = [ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.c_int, ctypes.c_float]
    lib.synova_train.restype = ctypes.c_int
    lib.synova_train.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_int, ctypes.c_float,
                                 ctypes.c_float, ctypes.c_long, ctypes.POINTER(ctypes.c_long),
                                 ctypes.POINTER(ctypes.c_float)]
    lib.synova_save.restype = ctypes.c_int
    lib.synova_save.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.synova_fault.restype = ctypes.c_char_p
    lib.synova_fault.argtypes = [ctypes.c_void_p]
    lib.synova_free.argtypes = [ctypes.c_void_p]

    with open(xor_dir + "/xor.set") as f:
        numbers = [float(word) for word in f.read().split()]
    pairs = (ctypes.c_float * len(numbers))(*numbers)

    counts = (ctypes.c_int * 3)(2, 3, 1)
    net = lib.synova_create(3, counts, 1, 1.0)
    if not net:
        sys.exit("synova_create failed")
    passes = ctypes.c_long()
    max_error = ctypes.c_float()
    status = lib.synova_train(net, pairs, len(numbers) // 3, 1.0, 0.1, 1000000, ctypes.byref(passes),
                              ctypes.byref(max_error))
    if status != 0:
        sys.exit("synova_train gave %d: %s" % (status, lib.synova_fault(net).decode()))
    print("Training Completed in %d cycles, LastCycleMAXERR=%f" % (passes.value, max_error.value))
    if lib.synova_save(net, saved.encode()) != 0:
        sys.exit("synova_save failed")
    lib.synova_free(net)

    with open(saved) as f, open(xor_dir + "/xor.wts", "rb") as g:
        if six_decimals(f.read()) != g.read():
            sys.exit(saved + " differs from the program's xor.wts")
    print(saved + " is the program's xor.wts, to six decimals")


def six_decimals(text):
    """The network file's bytes as the interactive program writes them: the learning rate
    with "%f", each weight of a row with "%11.6f" and a blank. Each number is the float the
    file holds (the file's shortest digits read as a double, then rounded to float)."""
    lines = text.split("\n")
    rate, layers = lines[0][1:].split()
    out = ["@%f %s" % (ctypes.c_float(float(rate)).value, layers), lines[1]]
    for line in lines[2:]:
        words = line.split()
        out.append("".join("%11.6f " % ctypes.c_float(float(word)).value for word in words))
    return "\n".join(out).encode()


if __name__ == "__main__":
    main()
