NAME          features
OBJSENSE
    MAX
ROWS
 N  obj
 L  c1
 G  c2
 E  c3
 E  c4
 N  extra
 L  q1
 L  ind
COLUMNS
    x         obj       1.0          c1        1.0
    x         c2        2.0          q1        1.0
    MARKER    'MARKER'  'INTORG'
    n         obj       2.0          c1        1.0
    n         c3        1.0          ind       1.0
    MARKER    'MARKER'  'INTEND'
    y         c2        -1.5         c4        1.0
    y         extra     3.0
    z         obj       -1           c3        1
    b         obj       0.5
    w         c4        1
    v         obj       1
    s         c1        1
    t         c2        1
RHS
    RHS       obj       -2.5         c1        10
    RHS       c2        1            c3        4
    RHS       c4        2            q1        5
    RHS       ind       3
RANGES
    RNG       c1        4            c2        3
    RNG       c3        -2           c4        2
BOUNDS
 UP BND       x         4
 LO BND       y         -1
 UP BND       y         -0.5
 FX BND       z         2
 FR BND       w
 MI BND       v
 PL BND       v
 BV BND       b
 LI BND       n         1
 UI BND       n         9
 SC BND       s         5
 SI BND       t         7
SOS
 S1 SOS       s1        1
    s1        x:1
    s1        y:-5
 S2 SOS       s2
    s2        y         1
    s2        z         2
    s2        w         3
QUADOBJ
    x         x         2
    x         y         1
    y         y         4
QCMATRIX   q1
    x         x         1
    x         y         0.5
    y         x         0.5
INDICATORS
 IF ind       b         1
ENDATA
