\ Model multi
Minimize multi-objectives
 first: Priority=2 Weight=1 AbsTol=0.5 RelTol=0.01
  x + 2 y
 OBJ1: Priority=1 Weight=-1
  3 x - y + 4
Subject To
 c0: x + y >= 1
 c1: x - y <= 2
Bounds
 x <= 10
General
 y
End
