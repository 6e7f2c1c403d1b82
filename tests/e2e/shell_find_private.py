# SPDX-License-Identifier: MIT
"""The find bar keeps the user's query from the page. A page that records its
selection at every selectionchange must read nothing while a query is typed
into the find bar letter by letter (real keys under Xvfb); the first selection
it sees is the match the user steps to, and a query given up before any step
never reaches it. Each negative check ends on such a step: the engine handles
find requests in order, so once the step's selection has landed, the typing
before it had every chance to show.

usage: shell_find_private.py SHELL HOME_DOMAIN
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from shellenv import Checks, Response, ShellEnv, harness_page  # noqa: E402

SHELL, HOME = sys.argv[1:3]

BODY = """
<p id=start>the zebra crossing</p>
<div style="height:3000px"></div><p id=one>a zebrafish swims</p>
<div style="height:3000px"></div><p id=two>another zebrafish</p>
<div style="height:2000px"></div>
<script>
  window.__read = [];
  document.addEventListener("selectionchange", function () {
    var text = String(getSelection());
    if (text) window.__read.push(text);
  });
</script>
"""


def main():
    check = Checks()
    with ShellEnv([HOME]) as env:
        env.route(HOME, "/", Response(200, harness_page("main", BODY)))
        env.start(SHELL)
        env.hub.wait_hello("main")
        window = env.find_window("^TavoraAI$")
        page = lambda code: env.hub.eval("main", code)  # noqa: E731

        def read():
            return page("return window.__read")

        def selected():
            return page("var s = getSelection();"
                        "return s.rangeCount ? [String(s), s.anchorNode.parentNode.id] : null")

        def step(seen, query):
            """What the page read before the selection of the query's match, and
            everything it read, since the first `seen` selections."""
            env.hub.wait(lambda: query in read()[seen:], 10, f"the page's selection of {query}")
            new = read()[seen:]
            print(f"what the page read before '{query}' was selected: {new[:new.index(query)]}",
                  flush=True)
            return new[:new.index(query)], new

        window.key("ctrl+f")
        window.type("zebra")
        window.key("Return")
        leaked, new = step(0, "zebra")
        check("typing a query into the find bar lets the page read none of it; Enter "
              "selects the first match", not leaked and new == ["zebra"]
              and selected() == ["zebra", "start"], (new, selected()))

        window.type("fish")
        window.key("Return")
        leaked, new = step(1, "zebrafish")
        check("letters added after a step stay hidden too; the next Enter goes to the "
              "longer query's match", not leaked and new == ["zebrafish"]
              and selected() == ["zebrafish", "one"] and page("return window.scrollY") > 2000,
              (new, selected()))

        window.key("Escape", "q")
        env.hub.wait(lambda: any(e["key"] == "q" for e in page("return window.__events")), 10,
                     "the page's key after Esc")
        check("leaving the bar on a match leaves it selected", selected() == ["zebrafish", "one"],
              selected())

        # Reopened, the bar holds the last query; one typed over it is given up.
        window.key("ctrl+f")
        window.type("swims")
        window.key("Escape", "ctrl+f")
        window.type("another")
        window.key("Return")
        leaked, new = step(2, "another")
        check("reopening the bar and a query given up without a step select nothing",
              not leaked and new == ["another"] and selected() == ["another", "two"],
              (new, selected()))
    check.finish()


if __name__ == "__main__":
    main()
