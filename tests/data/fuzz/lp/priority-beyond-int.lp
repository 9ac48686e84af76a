\ Model multi
Minimize multi-objectives
 first: Priority=21e30 Weight=1
  x + 2 y
 OBJ1: Priority=1
  x - y
Subject To
 c1: x - y <= 2
End
