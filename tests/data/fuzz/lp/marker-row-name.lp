Minimize
 obj: x + y
Subject To
 'MARKER': x + y >= 1
End
