# Solution
x -0
C3 -0e+1000
