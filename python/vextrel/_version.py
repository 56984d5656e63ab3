"""The version of the libraries this package is written for (the project version)."""

VERSION = "3.0.0"
