#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes stubs.h for the stand-in runtime from the SDK's WebView2.h.

For each interface family named on the command line (ICoreWebView2 stands for
ICoreWebView2, ICoreWebView2_2, ...) it writes `Stub_<family>`, a class that
derives from the newest member of the family and answers every method of it
and of its bases with not_implemented("Interface::method"). `IIDS` lists the
interfaces of that chain, so QueryInterface can answer exactly those.

usage: make_stubs.py WebView2.h OUTPUT FAMILY...
"""
import re
import sys

INTERFACE = re.compile(
    r'MIDL_INTERFACE\("[0-9a-fA-F-]+"\)\s+(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:(.*?)\n\s*\};',
    re.S)
METHOD = re.compile(r'virtual\s+(?:/\*.*?\*/\s*)?HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\((.*?)\)\s*=\s*0;',
                    re.S)


def main():
    header, output, families = sys.argv[1], sys.argv[2], sys.argv[3:]
    text = open(header, encoding="utf-8", errors="replace").read()
    interfaces = {}
    for name, base, body in INTERFACE.findall(text):
        methods = [(m, " ".join(re.sub(r"/\*.*?\*/", "", params, flags=re.S).split()))
                   for m, params in METHOD.findall(body)]
        interfaces[name] = (base, methods)

    def chain(name):
        out = []
        while name in interfaces:
            out.append(name)
            name = interfaces[name][0]
        return out[::-1]  # oldest first

    lines = ["// Generated from WebView2.h by tests/windows/standin/make_stubs.py.",
             "#pragma once", "", "#include <objbase.h>", "", "#include <WebView2.h>", "",
             "// Logs the call of a method the stand-in does not implement; E_NOTIMPL.",
             "HRESULT not_implemented(const char* method);", "",
             "#pragma GCC diagnostic push",
             '#pragma GCC diagnostic ignored "-Wunused-parameter"', ""]
    for family in families:
        member = re.compile(re.escape(family) + r"(_?\d+)?$")
        members = [n for n in interfaces if member.fullmatch(n)]
        if not members:
            sys.exit(f"make_stubs.py: no interface {family} in {header}")
        newest = max(members, key=lambda n: len(chain(n)))
        lines.append(f"class Stub_{family} : public {newest} {{")
        lines.append(" public:")
        lines.append(f"  using Newest = {newest};")
        iids = ", ".join(f"&IID_{n}" for n in chain(newest))
        lines.append(f"  static constexpr const IID* IIDS[] = {{{iids}}};")
        lines.append(f"  virtual ~Stub_{family}() = default;")
        for interface in chain(newest):
            for method, params in interfaces[interface][1]:
                lines.append(f"  HRESULT STDMETHODCALLTYPE {method}({params}) override {{")
                lines.append(f'    return not_implemented("{interface}::{method}");')
                lines.append("  }")
        lines.append("};")
        lines.append("")
    lines.append("#pragma GCC diagnostic pop")
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
