int r(){return fr+++++++agment;}
