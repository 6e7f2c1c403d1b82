// SPDX-License-Identifier: MIT
// Programs are built with -municode, so the C run time starts at wmain. The
// shell's portable entry function takes no arguments: it reads none.
int main(void);

int wmain(void) { return main(); }
