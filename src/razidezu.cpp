/*
 * Import entry point using multi-phase initialisation, with an empty slot table.
 */
#include <Python.h>
static PyModuleDef_Slot slots[] = {{0, nullptr}};
static PyModuleDef def = {PyModuleDef_HEAD_INIT, "razidezu", nullptr, 0, nullptr, slots};
PyMODINIT_FUNC PyInit_razidezu(void) { return PyModuleDef_Init(&def); }
