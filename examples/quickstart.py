"""A first look at razidezu: the library version and the constants namespace."""
import razidezu as rz

print("razidezu loaded from", rz.__file__)
