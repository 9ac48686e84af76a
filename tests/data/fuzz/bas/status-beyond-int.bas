# variables
x 1e4000
# constraints
c0 -1
