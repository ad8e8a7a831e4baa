# The stubs beside the package are what an editor knows of it: they must name
# every public function, class and member the module has, nothing it lacks,
# and the parameters of each function as the module takes them, so that a
# figure, a field or an argument added to the module without its type fails here.
import ast
import inspect
import pathlib
import re
import types

import pytest

import zanfo
from conftest import EXAMPLES
from zanfo import _zanfo

PACKAGE = pathlib.Path(zanfo.__file__).parent


def stub(name):
    return ast.parse((PACKAGE / name).read_text(encoding="utf-8"))


def top_level(tree):
    """The public names a stub defines, each with its node."""
    names = {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names[node.name] = node
        elif isinstance(node, ast.AnnAssign):
            names[node.target.id] = node
    return {n: node for n, node in names.items() if not n.startswith("_") or is_dunder(n)}


def is_dunder(name):
    return name.startswith("__") and name.endswith("__")


def members(class_node, tree=None):
    """The members a stub's class declares (its fields, its properties, its
    methods), each with its node; a NamedTuple's fields are its members.
    With the stub's tree, those of the bases it defines come too."""
    found = {}
    if tree is not None:
        defined = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}
        for base in class_node.bases:
            if isinstance(base, ast.Name) and base.id in defined:
                found.update(members(defined[base.id], tree))
    for node in class_node.body:
        if isinstance(node, ast.FunctionDef):
            found[node.name] = node
        elif isinstance(node, ast.AnnAssign):
            found[node.target.id] = node
    return found


def public(names):
    return {n for n in names if not n.startswith("_")}


def stub_parameters(node):
    """(name, has a default) of each parameter of a stub's def, self and
    the parameters of a static method alike."""
    args = node.args.posonlyargs + node.args.args
    defaults = [False] * (len(args) - len(node.args.defaults)) + [True] * len(node.args.defaults)
    params = [(a.arg, d) for a, d in zip(args, defaults)]
    params += [(a.arg, d is not None) for a, d in zip(node.args.kwonlyargs, node.args.kw_defaults)]
    return params


def python_parameters(function):
    return [(p.name, p.default is not inspect.Parameter.empty)
            for p in inspect.signature(function).parameters.values()]


def bound_parameters(function):
    """The parameters pybind11 gives a function in the first line of its doc:
    'name(a: T, b: U) -> R'."""
    first = function.__doc__.strip().splitlines()[0]
    inside = re.match(r"\w+\((.*)\) ->", first).group(1)
    return [(p.split(":")[0].strip(), "=" in p) for p in inside.split(", ") if p]


@pytest.fixture(scope="module")
def a_fit():
    return zanfo.fit(EXAMPLES / "calibration.dat", 2, 2)


def test_the_package_ships_its_types():
    for name in ("py.typed", "__init__.pyi", "_zanfo.pyi"):
        assert (PACKAGE / name).is_file(), "%s is not in the package at %s" % (name, PACKAGE)


def test_the_stub_names_what_the_module_has():
    have = {n for n, v in vars(zanfo).items()
            if not n.startswith("_") and not isinstance(v, types.ModuleType)}
    have |= {"__version__", "__all__"}
    declared = set(top_level(stub("__init__.pyi")))
    assert declared == have, ("missing from __init__.pyi: %s; not in the module: %s"
                              % (sorted(have - declared), sorted(declared - have)))
    assert set(zanfo.__all__) <= declared


def test_each_class_of_the_stub_has_the_members_of_the_module(a_fit):
    # Instances, so that the fields set in __init__ are seen too; what the
    # base class has is the base's stub's.
    instances = {
        "Fit": (a_fit, object()),
        "FitError": (zanfo.FitError("m", "r"), Exception()),
        "FitWarning": (zanfo.FitWarning("t", "k"), UserWarning()),
        "Finding": (zanfo.Finding("data", "t", 1), ()),
        "Prediction": (zanfo.Prediction(1.0, 0.0, 2.0), ()),
        "Summary": (zanfo.Summary("t"), object()),
    }
    classes = {n: node for n, node in top_level(stub("__init__.pyi")).items()
               if isinstance(node, ast.ClassDef)}
    assert set(classes) == set(instances)
    for name, (instance, base) in instances.items():
        have = public(dir(instance)) - public(dir(base))
        declared = public(members(classes[name]))
        assert declared == have, ("%s: missing from the stub: %s; not in the module: %s"
                                  % (name, sorted(have - declared), sorted(declared - have)))
    figures = [n for n, _ in _zanfo.Session.fields]
    assert set(figures) <= public(members(classes["Fit"]))


def test_the_stub_gives_the_parameters_the_functions_take():
    declared = top_level(stub("__init__.pyi"))
    functions = {"fit": zanfo.fit, "fit_arrays": zanfo.fit_arrays}
    for cls in ("Fit", "FitError", "FitWarning", "Summary"):
        for member, node in members(declared[cls]).items():
            if isinstance(node, ast.FunctionDef) and not any(
                    isinstance(d, ast.Name) and d.id == "property" for d in node.decorator_list):
                functions["%s.%s" % (cls, member)] = getattr(getattr(zanfo, cls), member)
    for name, function in functions.items():
        node = declared[name] if "." not in name else members(declared[name.split(".")[0]])[
            name.split(".")[1]]
        assert stub_parameters(node) == python_parameters(function), name


def test_the_core_stub_names_what_the_core_has():
    tree = stub("_zanfo.pyi")
    declared = set(top_level(tree))
    have = {n for n in dir(_zanfo) if not n.startswith("_")}
    assert declared == have, ("missing from _zanfo.pyi: %s; not in _zanfo: %s"
                              % (sorted(have - declared), sorted(declared - have)))
    session = members(top_level(tree)["Session"], tree)
    have = public(dir(_zanfo.Session)) - public(dir(object))
    assert public(session) == have, ("Session: missing from the stub: %s; not in _zanfo: %s"
                                     % (sorted(have - public(session)),
                                        sorted(public(session) - have)))
    for name, node in session.items():
        value = inspect.getattr_static(_zanfo.Session, name)
        if isinstance(node, ast.FunctionDef) and not isinstance(value, property):
            expected = bound_parameters(getattr(_zanfo.Session, name))
            assert stub_parameters(node) == expected, "Session." + name
