\ Model features
\ every section and kind of element the LP reader takes
Maximize
 obj: 3 x + 2 y - z + [ 2 x ^ 2 + 4 x * y ] / 2 + 7.5
Subject To
 c1: x + y <= 10
 r1: -3 <= x + 2 y <= 8
 c2: 2 x - 3.5e-1 z >= -inf
 q1: x + [ x ^ 2 + y ^ 2 ] <= 4
 i1: b = 1 -> x + y <= 3
 i2: b = 0 -> z >= 1
 e1: [ ] <= 4
 7: y - w = 0
Bounds
 x <= 4
 y >= 1
 z = 3
 w free
 -inf <= v <= -1
 -5 <= s <= 20
Binaries
 b
Generals
 n
Semi-continuous
 s
SOS
 s0: S1 :: x:1 y:2
 s1: S2 :: y:1 z:2 w:3
PWLObj
 v: ( 0 , 0 ) ( 1 , 2 ) ( 1 , 5 )
General Constraints
 m1: g = MAX ( x , y , 2 )
 m2: h = MIN ( x , y , -1 )
 a1: k = ABS ( y )
 l1: b = AND ( b2 , b3 )
 l2: b = OR ( b2 , b3 )
 n1: g = NORM ( x , y ; 2 )
 p1: y = PWL ( x ; 0 0 1 1 2 4 )
 p2: z = POLY ( x ; 1 2 3 )
 f1: z = EXP ( y ) FuncPieces=3 FuncPieceError=0.01
 f2: w = POW ( x ; 2.5 )
 f3: w = EXPA ( x ; 3 ) FuncPieceLength=0.5
 f4: w = LOGA ( x ; 10 ) FuncPieceRatio=0.25
 f5: w = LOG ( x )
 f6: w = SIN ( x )
 f7: w = COS ( x )
 f8: w = TAN ( x )
 f9: w = LOGISTIC ( x )
End
