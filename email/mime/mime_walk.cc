// MIME decoding: message sources, structure walk, transfer decoding.
