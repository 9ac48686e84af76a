Minimize
 obj: x + y
Subject To
 c1: x + y >= 1
General Constraints
 f1: y = EXP ( x ) FuncPieces=1e100
End
