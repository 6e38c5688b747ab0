"""Drives the desktop program through the accessibility bus, as a screen reader does, and
says what it found: the main window's controls by name, a menu item that opens a window,
the options window, a run from the Run button, the chart of one series, and Exit. Run by scripts/accessibility-check.
"""
import sys
import time

import pyatspi


def walk(acc):
    yield acc
    for child in acc:
        if child is not None:
            yield from walk(child)


def find(root, role, name):
    for acc in walk(root):
        try:
            if acc.getRoleName() == role and acc.name == name:
                return acc
        except Exception:  # an object that went away while we looked
            pass
    raise LookupError(f"no {role} named {name!r}")


def press(acc):
    action = acc.queryAction()
    action.doAction(0)


def window(app, name, wait=5.0):
    end = time.time() + wait
    while time.time() < end:
        for w in app:
            if w is not None and w.name == name and w.getState().contains(pyatspi.STATE_SHOWING):
                return w
        time.sleep(0.1)
    raise LookupError(f"no window {name!r} showing")


def text(acc):
    return acc.queryText().getText(0, -1)


def main():
    app = None
    for _ in range(50):
        app = next((a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == "Orvane"), None)
        if app is not None:
            break
        time.sleep(0.2)
    if app is None:
        sys.exit("Orvane does not show on the accessibility bus")
    failures = 0

    def check(what, ok):
        nonlocal failures
        print(("ok    " if ok else "FAIL  ") + what)
        failures += 0 if ok else 1

    main_window = window(app, "Fenwort")
    for name in ("Parameter File", "Driver File", "Output File", "Start Time", "Stop Time"):
        check(f"box {name!r} is named by its label", find(main_window, "text", name) is not None)
    run = find(main_window, "push button", "Run")
    check("Run is enabled with the example's three files named",
          run.getState().contains(pyatspi.STATE_ENABLED))

    press(find(main_window, "menu item", "About"))
    about = window(app, "About Fenwort")
    labels = [a.name for a in walk(about) if a.getRoleName() == "label"]
    check("Help > About shows the model's name and version", "Fenwort" in labels and "13.1" in labels)
    press(find(about, "push button", "OK"))

    press(find(main_window, "menu item", "Time Steps"))
    options = window(app, "Run and Output Options")
    check("Options > Time Steps shows the integrator step",
          text(find(options, "text", "Integrator Time Step")) == "1")
    press(find(options, "push button", "Cancel"))

    stop = find(main_window, "text", "Stop Time")
    check("the stop time reads 2", text(stop) == "2")
    time.sleep(0.5)
    press(run)
    end = time.time() + 30
    while time.time() < end and text(find(main_window, "text", "Present Time")) == "0":
        time.sleep(0.2)
    check("a run from the Run button reaches time 3",
          text(find(main_window, "text", "Present Time")) == "3")

    press(find(main_window, "menu item", "Chart"))
    display = None
    end = time.time() + 5
    while display is None and time.time() < end:
        display = next((w for w in app if w is not None and w.name.startswith("Model Output")
                        and w.getState().contains(pyatspi.STATE_SHOWING)), None)
        time.sleep(0.1)
    check("Output > Chart opens the display window", display is not None)
    if display is not None:
        series = find(display, "list", "Select a maximum of 10 series to plot.")
        names = [series[i].name for i in range(series.childCount)]
        check("the series list reads its items", "microbeC" in names and "Time" in names)
        # An item's Toggle action selects it, as a click does.
        press(series[names.index("microbeC")])
        press(find(display, "push button", "Update Chart"))
        time.sleep(1)
        chart = next((a for a in walk(display) if a.name.startswith("Chart of")), None)
        check("the chart says what it shows",
              chart is not None and chart.name == "Chart of 1 series against Time")
        press(find(display, "push button", "Close Display"))
        time.sleep(0.5)

    press(find(main_window, "push button", "Close"))
    sys.exit(1 if failures else 0)


main()
