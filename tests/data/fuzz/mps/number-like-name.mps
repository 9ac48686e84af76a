NAME          NUMBERLIKE
ROWS
 N  OBJ
 L  0...1
 E  R2
COLUMNS
    ...100  OBJ  -3280
    ...100  0...1  0.506
   0...180  OBJ  -1680
   0...180  R2  1
RHS
    RHS  0...1  52.6
BOUNDS
ENDATA
