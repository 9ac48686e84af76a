NAME          RANGESAFTERNEWROWS
ROWS
 N  OBJ
 L  c1
COLUMNS
    x         OBJ       1            c1        1
RHS
    RHS       c1        10
RANGES
    RNG       c1        4
ROWS
 L  c2
 G  c3
RANGES
    RNG       c3        2
ENDATA
