"""What the build under test was made from, read from its CMake cache and its configuration:
the command keys a page of the allowed origin is granted, resolved from config/ by the build's
own generator, and whether its build type compiles debug-only code out."""
import functools
import os
import sys

import kovala_harness as h


@functools.lru_cache(maxsize=None)
def cmake_cache():
    """The build's CMakeCache.txt as a name -> value map."""
    entries = {}
    with open(os.path.join(h.BUILD_DIR, "CMakeCache.txt")) as cache:
        for line in cache:
            name, separator, value = line.rstrip("\n").partition("=")
            if separator and not line.startswith(("#", "//")):
                entries[name.partition(":")[0]] = value
    return entries


def granted_keys():
    """Every command key the capability grants (config/capabilities/default.json over the tables
    in config/permissions), as the build resolves it."""
    source = cmake_cache()["CMAKE_HOME_DIRECTORY"]
    sys.path.insert(0, os.path.join(source, "tools"))
    try:
        import gen_context
    finally:
        sys.path.pop(0)
    config = os.path.join(source, "config")
    tables = gen_context.load_tables(os.path.join(config, "permissions"))
    capability = gen_context.load_json(os.path.join(config, "capabilities", "default.json"))
    allowed, denied, _ = gen_context.resolve_capability(tables, capability)
    return set(allowed) - set(denied)


def debug_code_compiled_out():
    """True when the flags of the build's type define NDEBUG (Release, RelWithDebInfo, ...)."""
    cache = cmake_cache()
    build_type = cache.get("CMAKE_BUILD_TYPE", "")
    flags = cache.get("CMAKE_CXX_FLAGS", "").split()
    if build_type:
        flags += cache.get("CMAKE_CXX_FLAGS_" + build_type.upper(), "").split()
    return "-DNDEBUG" in flags
