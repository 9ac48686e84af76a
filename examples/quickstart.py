"""A first look at razidezu: the optimizer library it runs on and its constants.

This example grows into a complete model (build, solve, read the solution)
as those parts of the module land.
"""
import razidezu as rz
from razidezu import QLX

major, minor, technical = rz.quelix.version()
print(f"razidezu on divozovuz100 {major}.{minor}.{technical} ({rz.quelix.platform()})")
print(f"{len([n for n in vars(type(QLX.Attr)) if not n.startswith('_')])} attributes, "
      f"{len([n for n in vars(type(QLX.Param)) if not n.startswith('_')])} parameters")
print("status codes:", {name: getattr(QLX.Status, name) for name in ("OPTIMAL", "INFEASIBLE", "UNBOUNDED")})
