"""The known optima of the model files in data/models, from the table there
(optima.txt) that the library's C tests read as well."""
import pathlib

MODELS = pathlib.Path(__file__).parent / "data" / "models"


def _read(table):
    optima = {}
    for line in table.read_text().splitlines():
        fields = line.split("#", 1)[0].split()
        if fields:
            name, optimum, integer = fields
            optima[name.removesuffix(".mps")] = (float(optimum), integer == "1")
    return optima


# name (file name without ".mps") -> (optimal objective value, has integer variables)
KNOWN_OPTIMA = _read(MODELS / "optima.txt")
