<!-- #include file="common.inc" -->
<%
Dim name, colour, visits
name = Trim(Request.Form("name"))
colour = Request.Form("colour")
If name = "" Then name = Request.Cookies("name")
If colour = "" Then colour = Request.Cookies("colour")
' Only the colours offered are kept.
Select Case colour
Case "red", "green", "blue"
Case Else
    colour = ""
End Select
' A redirect carries no cookies, so the guide link goes through here and forgetting does not.
If Request.QueryString("show") = "now" Then Response.Redirect "now.asp"
' Empty cookies go out with max-age=0, which makes the browser drop them.
If Request.QueryString("forget") = "1" Then
    Response.Cookies("name") = ""
    Response.Cookies("colour") = ""
    Response.Cookies("visits") = ""
    name = ""
    colour = ""
    visits = 0
Else
    visits = 0
    If IsNumeric(Request.Cookies("visits")) Then visits = CLng(Request.Cookies("visits"))
    visits = visits + 1
    Response.Cookies("visits") = CStr(visits)
    Response.Cookies("visits").Path = "/"
End If
If name <> "" Then
    Response.Cookies("name") = name
    Response.Cookies("name").Path = "/"
    Response.Cookies("name").Expires = DateAdd("d", 30, Now)
End If
If colour <> "" Then
    Response.Cookies("colour") = colour
    Response.Cookies("colour").Path = "/"
End If
PageHead "Your settings"
%>
<form method="post" action="form.asp">
<p><label>Name <input id="name" name="name" value="<%= H(name) %>"></label></p>
<p><label>Colour <select id="colour" name="colour">
<% Dim c
For Each c In Array("red", "green", "blue")
    If c = colour Then
        Response.Write "<option selected>" & c & "</option>"
    Else
        Response.Write "<option>" & c & "</option>"
    End If
Next %>
</select></label></p>
<p><input id="save" type="submit" value="Save"></p>
</form>
<% If name <> "" Then %>
<p id="greeting">Hello, <%= H(name) %><% If colour <> "" Then %> (<%= H(colour) %>)<% End If %>.</p>
<% End If %>
<p id="visits">Visits: <%= visits %></p>
<p><a id="forget" href="form.asp?forget=1">Forget me</a> | <a id="onnow" href="form.asp?show=now">On now</a></p>
<% PageFoot %>
