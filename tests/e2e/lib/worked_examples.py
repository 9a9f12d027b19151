"""The rows of testdata/worked_examples.def, which the unit tests and the
benchmarks read as C++: the station's answer to one request of each kind."""
import ast
import os
import re

ROWS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                         os.pardir, "testdata", "worked_examples.def")
ROW = re.compile(r"(WIRE_EXAMPLE|EXCHANGE)\((.*)\)")


def read_rows(path=ROWS_FILE):
    """{row name: [field tuples]}. A line that is neither a row nor a comment,
    or that holds an escape C++ would read otherwise, is refused."""
    rows = {"WIRE_EXAMPLE": [], "EXCHANGE": []}
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("//"):
                continue
            match = ROW.fullmatch(line)
            if match is None or "\\" in line:
                raise ValueError("%s:%d: not a row both readers take alike: %s"
                                 % (path, number, line))
            rows[match.group(1)].append(ast.literal_eval("(%s,)" % match.group(2)))
    return rows


# (request, reply) as bytes, in the file's order.
EXCHANGES = [(request.encode("ascii"), reply.encode("ascii"))
             for _, request, reply in read_rows()["EXCHANGE"]]
