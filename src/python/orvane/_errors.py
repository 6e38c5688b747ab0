"""The exceptions of the orvane module. Each carries the program's own message."""

__all__ = ["OrvaneError", "FileError", "OptionError", "RunError", "EvaluationError"]


class OrvaneError(Exception):
    """Base class of every error that orvane raises with the program's own message."""


class FileError(OrvaneError):
    """A parameter, driver, output or observation file that cannot be read or written.

    The message names the file and, where the program knows it, the line, exactly as
    ``orvane-run`` says it, for example::

        parameter file "site.par", line 12: "abc" is an invalid float
    """


class OptionError(OrvaneError, ValueError):
    """A run setting that is not valid, or that the desktop program's options window would
    have corrected: the run is refused instead of being silently different.

    For example ``output_step=2.5`` with ``time_step=1`` gives::

        output_step: Invalid output time step. Output time step must be a multiple of
        integrator time step. ...
    """


class EvaluationError(OrvaneError):
    """The model's equations failed in :func:`orvane.evaluate`, for example::

        the model's equations failed at time 3: Floating point division by zero in process
        MCtoMN (microbialC:N) at day 3
    """


class RunError(OrvaneError):
    """A run that failed part way, as the desktop program's error window reports it.

    Attributes
    ----------
    reason : str
        The run's own message, for example ``"Floating point division by zero in process
        MCtoMN (microbialC:N) at day 1"`` (a fault names the process where it arose) or
        ``"Too many steps in Integrator. Error caused by state variable, DOC."``.
    time : float
        The model time at which the run stopped.
    rows : pandas.DataFrame
        The rows the run produced before it failed, as :func:`orvane.run` would have
        returned them (the output file, when one was asked for, holds them too).
    """

    def __init__(self, reason, time, rows, time_text=None):
        self.reason = reason
        self.time = time
        self.rows = rows
        when = time_text if time_text is not None else repr(time)
        super().__init__(f"the run failed at time {when}: {reason}")

    def __reduce__(self):
        return (_rebuild_run_error, (self.reason, self.time, self.rows, str(self)))


def _rebuild_run_error(reason, time, rows, message):
    error = RunError(reason, time, rows)
    error.args = (message,)
    return error
