"""Failures of the replay page test: a Failure names what the page did wrong."""


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)
