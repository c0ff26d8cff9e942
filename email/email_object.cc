// The email object: filled in with the object record and its routines.
