namespace tarvo::term {}
