// Shared test helpers; see the headers of this folder.
