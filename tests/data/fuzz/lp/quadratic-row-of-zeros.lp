\ Model BL DING
Minimize
 obj: - 8 P1 - 10 P2
Subject To
 F1: 0.3 P1 + 0.7 P2 <= 120
 F2: 0.5 P2 + [ 0 x ^ 2 ] <= 0
End
