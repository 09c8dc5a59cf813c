"""A griffe extension for the documentation site: in our docstrings, a line
that begins with a parameter's name and a colon ("w: the bound ...", or
"resolution, origin: ...") starts a list item, so that the reference shows
the parameters as a list instead of one run-on paragraph. Only the names of
the function's own parameters (a class's: its __init__'s and its fields)
start an item."""

from __future__ import annotations

import re
from typing import Any

import griffe

ITEM = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*(?:, [A-Za-z_][A-Za-z0-9_]*)*(?:, \*\*?[a-z_]+)?): ")


def as_list(text: str, names: set[str]) -> str:
    out: list[str] = []
    in_list = False
    in_fence = False
    for line in text.splitlines():
        if line.startswith("```"):
            in_fence = not in_fence
        m = None if in_fence else ITEM.match(line)
        if m and all(n.lstrip("*") in names for n in m.group(1).split(", ")):
            if not in_list and out and out[-1] != "":
                out.append("")
            names_md = ", ".join(f"`{n}`" for n in m.group(1).split(", "))
            out.append(f"- {names_md}: {line[m.end() :]}")
            in_list = True
        elif in_list and line.strip():
            out.append("  " + line)  # the item goes on
        else:
            if in_list and line.strip() == "":
                in_list = False
            out.append(line)
    return "\n".join(out)


class ParametersAsList(griffe.Extension):
    def on_package(self, *, pkg: griffe.Module, **kwargs: Any) -> None:
        if pkg.name == "gridsearch":
            self._walk(pkg)

    def _walk(self, obj: Any) -> None:
        for member in list(obj.members.values()):
            if member.is_alias:
                continue
            if member.is_module or member.is_class:
                self._walk(member)
            params = None
            if member.is_function:
                params = member.parameters
            elif member.is_class and "__init__" in member.members and not member.members["__init__"].is_alias:
                params = member.members["__init__"].parameters
            if member.is_class:  # and a record's fields
                fields = {name for name, m in member.members.items() if not m.is_alias and m.is_attribute}
                params = [*(params or []), *(griffe.Parameter(name) for name in fields)]
            if params is not None and member.docstring is not None:
                names = {p.name for p in params} - {"self", "cls"}
                member.docstring.value = as_list(member.docstring.value, names)
