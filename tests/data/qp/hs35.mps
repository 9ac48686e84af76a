NAME          HS35
ROWS
 N  OBJ
 G  R1
COLUMNS
    X1        OBJ       -8.0           R1        -1.0
    X2        OBJ       -6.0           R1        -1.0
    X3        OBJ       -4.0           R1        -2.0
RHS
    RHS       OBJ       -9.0
    RHS       R1        -3.0
QSECTION      OBJ
    X1        X1        4.0
    X1        X2        2.0
    X1        X3        2.0
    X2        X2        4.0
    X3        X3        2.0
ENDATA
