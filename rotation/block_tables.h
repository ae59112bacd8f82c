// Block tables for the block algorithms, over the padded source (rows 1536 pixels long).
//   rotTable1[a][i*32 + j]: offset in basePixelsExt of block (i, j)'s turned reference pixel
//                           (output row 32i + 15, column 32j + 15); padded row, column in 65..1469.
//   rotTable2[a][k*32 + l]: dr*1536 + dc, the turned in-block displacement of (k - 15, l - 15),
//                           each part truncated toward zero; dr, dc in -22..22.
// Those ranges keep every read inside the zero border, so readers never check.
#pragma once

extern int rotTable1[360][1024];
extern int rotTable2[360][1024];

void genRotTableI(int a);
void genRotTable();   // all 360 angles in increasing order
