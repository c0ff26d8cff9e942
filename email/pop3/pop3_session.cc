// The POP3 session and the received mail store.
