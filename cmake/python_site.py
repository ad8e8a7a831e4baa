"""Prints the folder, relative to the install prefix given, where this
interpreter finds a package installed under that prefix.

A prefix that holds one of the interpreter's own site folders gets that
one: under Debian's /usr the folder of Debian's packages,
lib/python3/dist-packages, and under /usr/local its lib/python3.X/
dist-packages. The user's base (~/.local, or PYTHONUSERBASE) gets the
user's site folder, and any other prefix the folder the interpreter's
install scheme gives it (lib/python3.X/site-packages, which a virtual
environment there reads). The module has compiled code, so it is the
platform's folder of the scheme, as pip chooses.
"""

import os
import site
import sys
import sysconfig

prefix = os.path.abspath(sys.argv[1])
# Only a folder under the prefix's own library folder: /usr/local/lib/...
# lies under /usr too, but is /usr/local's.
library_folders = {"lib", getattr(sys, "platlibdir", "lib")}
for folder in site.getsitepackages():
    relative = os.path.relpath(folder, prefix)
    if relative.split(os.sep)[0] in library_folders:
        print(relative)
        sys.exit(0)
user = os.path.abspath(site.getuserbase()) == prefix
scheme = os.name + ("_user" if user else "_prefix")
folder = sysconfig.get_path("platlib", scheme,
                            vars={"base": prefix, "platbase": prefix, "userbase": prefix})
print(os.path.relpath(folder, prefix))
